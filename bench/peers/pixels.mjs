// Pixel comparison of two resvg renders of the same size, shared by the SVG and HTML checks.
//
// Number shortening moves edges by sub-pixel amounts, which changes anti-aliased edge pixels a
// little: a pixel counts as different only past a channel delta of 16, and up to 0.1% of the
// pixels may differ. resvg also anti-aliases some edges differently for equal geometry (a
// nested svg's clip with and without its default width and height of 100%, several of them
// stacked), by up to about 80 on every pixel of those edges; so renders that differ more are
// compared again on the pixels that lie on no edge in at least one of the two renders (all
// eight neighbours within the same delta). A shape that is missing, moved or recoloured still
// shows there, since its inside, or the background where it should be, is flat.
export function comparePixels(x, y) {
  let bad = 0, off = 0, maxd = 0;
  const w = x.w, h = x.h;
  const delta = (a, i, b, j) => Math.max(Math.abs(a[i] - b[j]), Math.abs(a[i + 1] - b[j + 1]),
                                         Math.abs(a[i + 2] - b[j + 2]), Math.abs(a[i + 3] - b[j + 3]));
  const flat = (px, X, Y) => {
    const i = (Y * w + X) * 4;
    for (let dy = -1; dy <= 1; dy++) {
      for (let dx = -1; dx <= 1; dx++) {
        const xx = X + dx, yy = Y + dy;
        if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
        if (delta(px, i, px, (yy * w + xx) * 4) > 16) return false;
      }
    }
    return true;
  };
  for (let Y = 0; Y < h; Y++) {
    for (let X = 0; X < w; X++) {
      const i = (Y * w + X) * 4;
      const d = delta(x.px, i, y.px, i);
      if (d > maxd) maxd = d;
      if (d <= 16) continue;
      bad++;
      if (flat(x.px, X, Y) || flat(y.px, X, Y)) off++;
    }
  }
  const total = w * h;
  if (bad <= total * 0.001) return { same: true };
  if (off <= total * 0.001) return { same: true, edges: true };
  return { same: false, detail: `${bad} of ${total} pixels differ (max channel delta ${maxd}; ${off} of them off the edges)` };
}
