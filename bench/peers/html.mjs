// The HTML equivalence check of check.mjs: an input page and dazuzed's output, both parsed by
// parse5 (an HTML5 parser that re-creates omitted tags just as browsers do), must give the same
// document mode, element tree and attributes once the minifier's documented rewrites have been
// applied to both trees alike. Every rewrite the check forgives is a named rule below; a page
// equal only through some rules is equivalent with those rules named, and any other difference
// is reported with the place where the trees part. Embedded content goes through its own check:
// style sheets and style attributes through the CSS check, scripts and event handlers through
// the JS check, inline svg through resvg pixels, math structurally.
import { parse, parseFragment } from "parse5";
import { comparePixels } from "./pixels.mjs";

const NS_HTML = "http://www.w3.org/1999/xhtml";
const NS_SVG = "http://www.w3.org/2000/svg";

// The rewrites that the check applies to both trees when asked to, in the order of the report.
export const HTML_RULES = [
  ["comment", "comment dropped"],
  ["collapse", "white-space run collapsed"],
  ["block", "white space next to a block boundary dropped"],
  ["move", "space moved across an inline tag"],
  ["doctype", "no-quirks doctype written as <!doctype html>"],
  ["defaults", "default attribute value dropped"],
  ["empty", "empty attribute dropped"],
  ["bool", "boolean attribute written bare"],
  ["caseFold", "keyword attribute value lower-cased"],
  ["trim", "white space trimmed around a value that ignores it"],
  ["contentType", "content type shortened"],
  ["metaCharset", "meta http-equiv content-type written as charset"],
  ["metaContent", "meta keywords or viewport content shortened"],
  ["anchorName", "a name equal to its id dropped"],
  ["scriptCharset", "charset dropped from a script with src"],
  ["scheme", "URL scheme lower-cased"],
  ["jsScheme", "javascript: dropped from an event handler"],
  ["emptyRaw", "empty script or style element dropped"],
  ["blankRaw", "script or style element holding only white space dropped"],
  ["emptyCode", "style or event handler that minifies to nothing dropped"],
  ["reopened", "formatting element re-opened by the parser around dropped white space"],
];
const ALL = Object.fromEntries(HTML_RULES.map(([k]) => [k, true]));
const RULE_NAME = Object.fromEntries(HTML_RULES);

const words = (s) => new Set(s.trim().split(/\s+/));

// How an HTML element takes part in the white space of the text around it, from the default
// display of the rendering rules (not from the minifier's own tables, which are what is tested):
// block  a line box boundary: white space next to it does not show (br ends a line the same way)
// atom   shows like one word (replaced and inline-block elements); its content is a context of
//        its own
// hidden display:none: white space on both sides of it joins into one
// any other element, known or not, is inline: its tags sit inside the text around it.
const BLOCK = words(`address article aside blockquote body br caption center col colgroup dd details dialog
  dir div dl dt fieldset figcaption figure footer form frame frameset h1 h2 h3 h4 h5 h6 head header hgroup
  hr html legend li listing main menu nav ol optgroup option p plaintext pre search section summary table
  tbody td tfoot th thead tr ul xmp`);
const ATOM = words(`applet audio button canvas embed iframe img input keygen marquee meter object progress
  select textarea video`);
const HIDDEN = words(`area base basefont datalist link meta noembed noframes param rp script source style
  template title track`);
// Text inside these is preformatted: it is compared exactly.
const PREFORMATTED = words("pre listing xmp plaintext textarea");

// HTML elements, current and obsolete: the elements whose keyword attributes the minifier may
// lower-case (custom elements and unknown names keep their values as written).
const KNOWN = words(`a abbr acronym address applet area article aside audio b base basefont bdi bdo bgsound big
  blink blockquote body br button canvas caption center cite code col colgroup data datalist dd del details dfn
  dialog dir div dl dt em embed fieldset figcaption figure font footer form frame frameset h1 h2 h3 h4 h5 h6
  head header hgroup hr html i iframe image img input ins isindex kbd keygen label legend li link listing main
  map mark marquee menu menuitem meta meter multicol nav nextid nobr noembed noframes noscript object ol
  optgroup option output p param picture plaintext pre progress q rb rp rt rtc ruby s samp script search
  section select slot small source spacer span strike strong style sub summary sup table tbody td template
  textarea tfoot th thead time title tr track tt u ul var video wbr xmp`);

const BOOLEAN = words(`allowfullscreen async autofocus autoplay checked compact controls declare default
  defaultchecked defaultmuted defaultselected defer disabled enabled formnovalidate hidden inert ismap itemscope
  multiple muted nohref noresize noshade novalidate nowrap open pauseonexit readonly required reversed scoped
  seamless selected sortable truespeed typemustmatch undeterminate visible`);
const CASE_FOLDED = words(`accept accept-charset align alink axis bgcolor charset clear codetype color dir enctype
  face frame hreflang http-equiv lang language link media method rel rev rules scope scrolling shape target
  text type valign valuetype vlink`);
const URL_ATTRS = words(`action background cite classid codebase data formaction href icon longdesc manifest
  poster profile src usemap xmlns`);
const NUMERIC = words(`border cellpadding cellspacing cols colspan frameborder height high hspace low
  marginheight marginwidth maxlength minlength optimum rows rowspan size span start tabindex vspace width`);

// Attribute values dropped as defaults: [attribute, element or "*", value or null for any].
// type on input and on button is not among them: style sheets select input[type=text].
const DEFAULTS = [
  ["type", "script", "text/javascript"], ["type", "style", "text/css"], ["type", "link", "text/css"],
  ["language", "script", null], ["method", "*", "get"], ["enctype", "*", "application/x-www-form-urlencoded"],
  ["colspan", "*", "1"], ["rowspan", "*", "1"], ["span", "*", "1"], ["frameborder", "*", "1"],
  ["shape", "*", "rect"], ["clear", "*", "none"], ["scrolling", "*", "auto"], ["valuetype", "*", "data"],
  ["media", "style", "all"],
];
const CONTENT_TYPE_TAGS = words("a param link source object script style");
// An empty value on these inputs means something (the submitted value, or no button label).
const VALUE_KEPT_TYPES = words("checkbox radio submit reset button");
const JS_TYPES = words(`text/javascript application/javascript application/x-javascript text/ecmascript
  application/ecmascript text/jscript text/livescript module`);

const WS = /[ \t\n\f\r]+/g;
// Scripting off, so that noscript content is compared as markup; source locations tell the
// elements the parser re-opens from those written.
const PARSE = { scriptingEnabled: false, sourceCodeLocationInfo: true };
const trimWS = (s) => s.replace(/^[ \t\n\f\r]+|[ \t\n\f\r]+$/g, "");
const isWS = (s) => /^[ \t\n\f\r]*$/.test(s);

// Content-Type normalisation: white space outside double quotes removed, then lower-cased.
function contentType(v) {
  let out = "", q = false;
  for (const c of v) {
    if (c === '"') q = !q;
    else if (!q && " \t\n\f\r".includes(c)) continue;
    out += c;
  }
  return out.toLowerCase();
}

function ignoresSurroundingSpace(tag, name) {
  return name === "class" || name === "style" || (name.length > 2 && name.startsWith("on")) ||
    URL_ATTRS.has(name) || CASE_FOLDED.has(name) || BOOLEAN.has(name) || NUMERIC.has(name);
}

const short = (s, n = 60) => JSON.stringify(s.length > n ? s.slice(0, n) + "…" : s);

export function makeHTMLCheck({ checkCSS, checkJS }) {
  // Embedded content is compared pairwise; the same pair comes back in every rule pass.
  const memo = new Map();
  const cached = (kind, a, b, f) => {
    const key = kind + "\u0000" + a + "\u0000" + b;
    let r = memo.get(key);
    if (r === undefined) {
      r = f(a, b);
      if (memo.size > 20000) memo.clear();
      memo.set(key, r);
    }
    return r;
  };

  // Each comparator gives null (same), or {rules: [...]} (same through the named rules of that
  // language's check), or {detail}.
  function cssSame(a, b, asAttr) {
    return cached(asAttr ? "cssattr" : "css", a, b, () => {
      if (a === b) return null;
      const r = asAttr ? checkCSS("a{" + a + "}", "a{" + b + "}", "style.css") : checkCSS(a, b, "style.css");
      if (r.status === "equivalent") return null;
      if (r.status === "skipped") return looseSame(a, b, "style sheet");
      if (r.forced) return { rules: r.forced.split("; ").map((x) => "CSS: " + x) };
      return { detail: "CSS " + r.detail };
    });
  }

  function jsSame(a, b) {
    return cached("js", a, b, () => {
      if (a === b) return null;
      const r = checkJS(a, b);
      if (r.status === "equivalent") return null;
      if (r.status === "skipped") return looseSame(a, b, "script");
      return { detail: "JS " + r.detail };
    });
  }

  function jsonSame(a, b) {
    if (a === b) return null;
    let x;
    try { x = JSON.stringify(JSON.parse(a)); } catch { return looseSame(a, b, "JSON script"); }
    try { return x === JSON.stringify(JSON.parse(b)) ? null : { detail: "JSON values differ" }; } catch (e) {
      return { detail: "JSON output does not parse: " + e.message };
    }
  }

  // Content that its own parser rejects: only a change of white space is forgiven.
  function looseSame(a, b, what) {
    if (a.replace(WS, "") === b.replace(WS, "")) return { rules: ["unparsable " + what + ": white space changed"] };
    return { detail: `unparsable ${what} changed: ${textDiff(a, b)}` };
  }

  function emptyCSS(v) {
    return cached("cssempty", v, "", () => {
      const r = checkCSS("a{" + v + "}", "a{}", "style.css");
      return r.status === "equivalent";
    });
  }

  function emptyJS(v) {
    return cached("jsempty", v, "", () => checkJS(v, "").status === "equivalent");
  }

  // ---- canonical trees
  // Nodes: {k: "el", tag, attrs: [[name, value]], kids, raw?} for HTML elements, {k: "tx", v}
  // for text, {k: "cm", v} for comments, {k: "fx", node} for svg and math (compared by
  // foreignSame on the parse5 nodes).
  function canonKids(node, R, st) {
    const out = [];
    for (const c of node.childNodes || []) {
      if (c.nodeName === "#documentType") continue;
      if (c.nodeName === "#comment") {
        // Server-side includes (<!--#include ...-->) and "!" comments are kept on purpose.
        if (R.comment && !/^[#!]/.test(c.data)) { st.fired.add("comment"); continue; }
        out.push({ k: "cm", v: c.data });
        continue;
      }
      if (c.nodeName === "#text") {
        // Text split by a dropped comment joins up again.
        const last = out[out.length - 1];
        if (last && last.k === "tx") last.v += c.value;
        else out.push({ k: "tx", v: c.value });
        continue;
      }
      if (c.namespaceURI !== NS_HTML) { out.push({ k: "fx", node: c }); continue; }
      const el = canonElement(c, R, st);
      if (el) out.push(el);
    }
    return out;
  }

  function rawText(c) {
    return (c.childNodes || []).map((t) => t.value || "").join("");
  }

  function canonElement(c, R, st) {
    const tag = c.tagName;
    let attrs = (c.attrs || []).map((a) => [a.prefix ? a.prefix + ":" + a.name : a.name, a.value]);
    if ((tag === "script" || tag === "style") && attrs.length === 0) {
      const raw = rawText(c);
      if (raw === "" && R.emptyRaw) { st.fired.add("emptyRaw"); return null; }
      if (raw !== "" && isWS(raw) && R.blankRaw) { st.fired.add("blankRaw"); return null; }
    }
    attrs = canonAttrs(tag, attrs, R, st);
    const el = { k: "el", tag, attrs, kids: [] };
    // An element the parser made again from a start tag it had already used (the formatting
    // elements it re-opens after a misnested block) exists only to hold what follows it there.
    // (Elements the parser implies, html, head and body, may share the offset of the token
    // that implied them, so the name counts too.)
    const at = c.sourceCodeLocation && c.sourceCodeLocation.startOffset + " " + tag;
    if (at) {
      if (st.starts.has(at)) el.again = true;
      else st.starts.add(at);
    }
    if (tag === "script" || tag === "style" || tag === "iframe") {
      el.raw = rawText(c);
      if (tag === "script") {
        const t = c.attrs.find((a) => a.name === "type");
        el.rawType = t ? contentType(trimWS(t.value)).split(";")[0] : "";
      }
    } else {
      el.kids = canonKids(tag === "template" ? c.content : c, R, st);
    }
    return el;
  }

  function canonAttrs(tag, attrs, R, st) {
    const get = (n) => { const a = attrs.find((x) => x[0] === n); return a ? a[1] : undefined; };
    const fire = (k) => st.fired.add(k);
    const out = [];
    const known = KNOWN.has(tag);
    const inputType = tag === "input" ? contentType(get("type") || "text") : "";
    const httpEquiv = tag === "meta" ? contentType(get("http-equiv") || "") : "";
    const metaName = tag === "meta" ? trimWS(get("name") || "").toLowerCase() : "";
    for (const [name, value] of attrs) {
      let v = value;
      if (R.trim && ignoresSurroundingSpace(tag, name) && trimWS(v) !== v) { v = trimWS(v); fire("trim"); }
      if (R.empty && v === "" && (name === "id" || name === "dir" || name === "name" || name === "class" ||
          (name === "action" && tag === "form") || (name === "value" && tag === "input" && !VALUE_KEPT_TYPES.has(inputType)))) {
        fire("empty");
        continue;
      }
      if (R.caseFold && known && CASE_FOLDED.has(name) && v !== v.toLowerCase()) {
        const lower = v.toLowerCase();
        // An upper-case list type picks another numbering; target names a browsing context,
        // and only its keywords ignore case.
        const keep = (name === "type" && (tag === "ol" || tag === "li")) ||
          (name === "target" && !/^_(blank|self|parent|top)$/.test(lower));
        if (!keep) { v = lower; fire("caseFold"); }
      }
      if (R.contentType && ((name === "type" && CONTENT_TYPE_TAGS.has(tag)) || name === "accept" ||
          name === "codetype" || name === "enctype" ||
          (tag === "meta" && name === "content" && /^content-(type|style-type|script-type)$/.test(httpEquiv)))) {
        const ct = contentType(v);
        if (ct !== v) { v = ct; fire("contentType"); }
      }
      if (R.defaults && DEFAULTS.some(([a, t, d]) => a === name && (t === "*" || t === tag) &&
          (d === null || contentType(v) === d))) {
        fire("defaults");
        continue;
      }
      if (name.length > 2 && name.startsWith("on") && R.jsScheme && /^javascript:/i.test(trimWS(v))) {
        v = trimWS(v).slice(11);
        fire("jsScheme");
      }
      if (R.emptyCode && ((name === "style" && emptyCSS(v)) || (name.length > 2 && name.startsWith("on") && emptyJS(v)))) {
        fire("emptyCode");
        continue;
      }
      if (R.bool && BOOLEAN.has(name) && v !== "") {
        // hidden="until-found" is a state of its own that find-in-page can reveal.
        if (!(name === "hidden" && !/^(hidden)?$/i.test(trimWS(v)))) { v = ""; fire("bool"); }
      }
      if (R.scheme && (URL_ATTRS.has(name)) && /^https?:/i.test(v) && !/^https?:/.test(v)) {
        v = v.replace(/^https?:/i, (m) => m.toLowerCase());
        fire("scheme");
      }
      if (R.metaContent && tag === "meta" && name === "content") {
        let m = v;
        if (metaName === "keywords") m = m.replace(/, /g, ",");
        else if (metaName === "viewport") {
          m = m.replace(/ /g, "").replace(/=(-?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)/gi, (x, n) => "=" + String(Number(n)));
        }
        if (m !== v) { v = m; fire("metaContent"); }
      }
      out.push([name, v]);
    }
    // Rules that look at several attributes of the element.
    const idx = (n) => out.findIndex((x) => x[0] === n);
    if (R.anchorName && tag === "a" && idx("id") >= 0 && idx("name") >= 0 && out[idx("id")][1] === out[idx("name")][1]) {
      out.splice(idx("name"), 1);
      fire("anchorName");
    }
    if (R.scriptCharset && tag === "script" && idx("src") >= 0 && idx("charset") >= 0) {
      out.splice(idx("charset"), 1);
      fire("scriptCharset");
    }
    if (R.metaCharset && tag === "meta" && idx("charset") < 0 && idx("content") >= 0 && httpEquiv === "content-type" &&
        contentType(out[idx("content")][1]) === "text/html;charset=utf-8") {
      out[idx("content")] = ["charset", "utf-8"];
      out.splice(idx("http-equiv"), 1);
      fire("metaCharset");
    }
    return out;
  }

  // ---- white space in context
  const BREAK = { k: "break" };

  function kindOf(n) {
    if (n.k === "fx") return "atom";
    if (BLOCK.has(n.tag)) return "block";
    if (ATOM.has(n.tag)) return "atom";
    if (HIDDEN.has(n.tag)) return "hidden";
    return "inline";
  }

  // One context: the content of a block, an atom, a hidden element or the document, with a line
  // boundary at both ends. Inline elements take part in it; every other element starts its own.
  function spaceContext(kids, R, st) {
    const seq = [];
    const walk = (list) => {
      for (const n of list) {
        if (n.k === "tx") { seq.push(n); continue; }
        if (n.k !== "el" && n.k !== "fx") continue; // comments kept on purpose show nothing
        const kind = kindOf(n);
        if (kind === "inline") { walk(n.kids); continue; }
        if (kind === "block") seq.push(BREAK);
        else if (kind === "atom") seq.push({ k: "atom", list, node: n });
        if (n.k === "el" && !PREFORMATTED.has(n.tag)) spaceContext(n.kids, R, st);
        if (kind === "block") seq.push(BREAK);
      }
    };
    walk(kids);
    if (R.collapse) {
      for (const n of seq) {
        if (n.k !== "tx") continue;
        const v = n.v.replace(WS, " ");
        if (v !== n.v) { n.v = v; st.fired.add("collapse"); }
      }
    }
    // A run of white space may span several text nodes (through inline tags); it lies between
    // two things that decide whether it shows: a line boundary, an atom or a visible character.
    // A run that shows is one space, and where it sits among the inline tags does not show: it
    // is put right after the visible character before it (else right before the one after it,
    // else, between two atoms, in a text node of its own right after the first).
    const edits = new Map(), inserts = [];
    const edit = (n, a, b, s) => { if (!edits.has(n)) edits.set(n, []); edits.get(n).push([a, b, s]); };
    let left = BREAK, leftNode = null, run = [];
    const resolve = (right, rightNode) => {
      if (run.length) {
        if (R.block && (left === BREAK || right === BREAK)) {
          for (const [n, a, b] of run) edit(n, a, b, "");
          st.fired.add("block");
        } else if (R.move) {
          const host = leftNode || rightNode;
          const [n0, a0, b0] = run[0], [n1, a1, b1] = run[run.length - 1];
          if (leftNode && n0 === leftNode) { edit(n0, a0, b0, " "); run = run.slice(1); }
          else if (!leftNode && rightNode && n1 === rightNode) { edit(n1, a1, b1, " "); run = run.slice(0, -1); }
          else if (host) { edit(host, leftNode ? host.v.length : 0, leftNode ? host.v.length : 0, " "); }
          else if (left.k === "atom") inserts.push([left, 1]);
          else if (right.k === "atom") inserts.push([right, 0]);
          else { edit(n0, a0, b0, " "); run = run.slice(1); }
          if (run.length && !(run.length === 1 && !leftNode && !rightNode && run[0][0] === nextTo(left))) st.fired.add("move");
          for (const [n, a, b] of run) edit(n, a, b, "");
        }
      }
      run = [];
      left = right;
      leftNode = rightNode;
    };
    for (const item of [...seq, BREAK]) {
      if (item.k !== "tx") { resolve(item, null); continue; }
      const v = item.v;
      const lead = v.length - v.replace(/^[ \t\n\f\r]+/, "").length;
      if (lead === v.length) { if (v.length) run.push([item, 0, v.length]); continue; }
      if (lead) run.push([item, 0, lead]);
      resolve(item, item);
      const end = v.replace(/[ \t\n\f\r]+$/, "").length;
      if (end < v.length) run.push([item, end, v.length]);
    }
    for (const [n, list] of edits) {
      list.sort((x, y) => y[0] - x[0]);
      for (const [a, b, s] of list) n.v = n.v.slice(0, a) + s + n.v.slice(b);
    }
    for (const [atom, after] of inserts) atom.list.splice(atom.list.indexOf(atom.node) + after, 0, { k: "tx", v: " " });
  }

  // The text node right after an atom in its parent's list, if that is one.
  function nextTo(item) {
    if (!item || item.k !== "atom") return null;
    const n = item.list[item.list.indexOf(item.node) + 1];
    return n && n.k === "tx" ? n : null;
  }

  function dropEmptyText(kids, R, st) {
    const out = [];
    for (const n of kids) {
      if (n.k === "tx" && n.v === "") continue;
      if (n.k === "el") {
        n.kids = dropEmptyText(n.kids, R, st);
        // Re-opened for white space, it goes with that white space; what else the parser put
        // into it, shown nowhere (a script, a style sheet), then stands where it stood.
        if (n.again && R.reopened && n.kids.every((k) => k.k === "el" && HIDDEN.has(k.tag))) {
          st.fired.add("reopened");
          out.push(...n.kids);
          continue;
        }
      }
      out.push(n);
    }
    return out;
  }

  function canonDoc(doc, R, st) {
    const kids = canonKids(doc, R, st);
    spaceContext(kids, R, st);
    const dt = doc.childNodes.find((c) => c.nodeName === "#documentType");
    let doctype = dt ? [dt.name, dt.publicId, dt.systemId].join(" | ") : "none";
    if (R.doctype && dt && doctype !== "html |  | ") { doctype = "html |  | "; st.fired.add("doctype"); }
    return { mode: doc.mode, doctype, kids: dropEmptyText(kids, R, st) };
  }

  function canonFragment(text, R, st) {
    const kids = canonKids(parseFragment(text, PARSE), R, { ...st, starts: new Set() });
    spaceContext(kids, R, st);
    return dropEmptyText(kids, R, st);
  }

  // ---- comparing
  function describe(n) {
    if (n.k === "tx") return "text " + short(n.v);
    if (n.k === "cm") return "comment " + short(n.v);
    if (n.k === "fx") return "<" + n.node.tagName + ">";
    return "<" + n.tag + ">";
  }

  function step(n, i) {
    if (n.k === "fx") return n.node.tagName + "[" + i + "]";
    const id = n.attrs.find((a) => a[0] === "id");
    const cls = n.attrs.find((a) => a[0] === "class");
    return n.tag + (id ? "#" + id[1] : cls && cls[1] ? "." + cls[1].trim().split(/\s+/)[0] : "") + "[" + i + "]";
  }

  function compareKids(a, b, path, R, st) {
    let ei = 0;
    for (let i = 0; i < Math.max(a.length, b.length); i++) {
      if (i >= a.length) return `${path}: ${describe(b[i])} added in the output`;
      if (i >= b.length) return `${path}: ${describe(a[i])} missing in the output`;
      const x = a[i], y = b[i];
      if (x.k === "el" || x.k === "fx") ei++;
      if (x.k !== y.k || (x.k === "el" && x.tag !== y.tag) || (x.k === "fx" && x.node.tagName !== y.node.tagName)) {
        return `${path}: child ${i + 1} is ${describe(x)} in the input, ${describe(y)} in the output`;
      }
      const here = path + ">" + (x.k === "el" || x.k === "fx" ? step(x, ei) : "");
      let d = null;
      if (x.k === "tx" || x.k === "cm") {
        if (x.v !== y.v) d = `${path}: ${x.k === "tx" ? "text" : "comment"} differs ${textDiff(x.v, y.v)}`;
      } else if (x.k === "fx") {
        d = foreignSame(x.node, y.node, here, R, st);
      } else {
        d = compareAttrs(x, y, here, st) || compareRaw(x, y, here, R, st) || compareKids(x.kids, y.kids, here, R, st);
      }
      // While the children stay aligned, the differences of one can be listed and the next
      // ones compared; a missing or extra node ends the comparison of this list (returned above).
      if (d) {
        if (!st.collect || st.collect.length >= 4) return d;
        st.collect.push(d);
      }
    }
    return null;
  }

  function leaf(r, where, st) {
    if (!r) return null;
    if (r.rules) { for (const x of r.rules) st.leaf.add(x); return null; }
    return `${where}: ${r.detail}`;
  }

  function compareAttrs(x, y, path, st) {
    const an = x.attrs.map((a) => a[0]).join(" "), bn = y.attrs.map((a) => a[0]).join(" ");
    if (an !== bn) {
      const bs = new Set(y.attrs.map((a) => a[0])), as = new Set(x.attrs.map((a) => a[0]));
      const gone = x.attrs.find((a) => !bs.has(a[0]));
      const added = y.attrs.find((a) => !as.has(a[0]));
      if (gone) return `${path}: attribute ${gone[0]}=${short(gone[1])} missing in the output`;
      if (added) return `${path}: attribute ${added[0]}=${short(added[1])} added in the output`;
      return `${path}: attributes in another order (${an} vs ${bn})`;
    }
    for (let i = 0; i < x.attrs.length; i++) {
      const [name, a] = x.attrs[i], b = y.attrs[i][1];
      if (a === b) continue;
      const where = `${path} attribute ${name}`;
      let d;
      if (name === "style") d = leaf(cssSame(a, b, true), where, st);
      else if (name.length > 2 && name.startsWith("on")) d = leaf(jsSame(a, b), where, st);
      else if (/^data:/i.test(a) && /^data:/i.test(b)) d = leaf(dataURISame(a, b), where, st);
      else d = `${where}: ${short(a)} vs ${short(b)}`;
      if (d) return d;
    }
    return null;
  }

  function compareRaw(x, y, path, R, st) {
    if (x.raw === undefined || x.raw === y.raw) return null;
    const where = path + " content";
    if (x.tag === "style") return leaf(cssSame(x.raw, y.raw, false), where, st);
    if (x.tag === "iframe") return fragmentSame(x.raw, y.raw, where, R, st);
    const t = x.rawType;
    if (t === "" || JS_TYPES.has(t)) return leaf(jsSame(x.raw, y.raw), where, st);
    if (/[/+]json$/.test(t) || t === "importmap" || t === "speculationrules") return leaf(jsonSame(x.raw, y.raw), where, st);
    if (t === "text/html") return fragmentSame(x.raw, y.raw, where, R, st);
    return `${where}: script of type ${t} changed ${textDiff(x.raw, y.raw)}`;
  }

  function fragmentSame(a, b, where, R, st) {
    return compareKids(canonFragment(a, R, st), canonFragment(b, R, st), where, R, st);
  }

  // ---- svg and math: structure first; svg that differs in structure is rendered
  function foreignCanon(node, trimText) {
    if (node.nodeName === "#text") {
      const v = node.value.replace(WS, " ");
      return isWS(v) ? null : trimText ? trimWS(v) : v;
    }
    if (node.nodeName === "#comment") return null;
    const kids = [];
    for (const c of node.childNodes || []) {
      const k = foreignCanon(c, trimText);
      if (k !== null) kids.push(k);
    }
    return [node.tagName, (node.attrs || []).map((a) => (a.prefix ? a.prefix + ":" : "") + a.name + "=" + a.value), kids];
  }

  function foreignSame(a, b, path, R, st) {
    const exact = (n) => JSON.stringify(rawForeign(n));
    if (exact(a) === exact(b)) return null;
    const math = a.tagName === "math";
    if (!math) {
      // What a standalone render cannot show: the outer svg's size in the page's layout (its
      // width and height, also "100%"), and the ids that style sheets, scripts and use
      // elements elsewhere in the page may refer to.
      const d = outerSVGSame(a, b, path, st) || idsSame(a, b, path);
      if (d) return d;
    }
    if (JSON.stringify(foreignCanon(a, false)) === JSON.stringify(foreignCanon(b, false))) {
      st.leaf.add("svg/math: comments and white space between elements dropped");
      return null;
    }
    // foreignObject holds HTML, which the SVG minifier copies unchanged.
    const fa = foreignObjects(a), fb = foreignObjects(b);
    if (fa.length !== fb.length) return `${path}: ${fa.length} foreignObject elements in the input, ${fb.length} in the output`;
    for (let i = 0; i < fa.length; i++) {
      const fresh = { ...st, starts: new Set() };
      const d = compareKids(canonKids(fa[i], R, fresh), canonKids(fb[i], R, fresh), `${path} foreignObject[${i + 1}]`, R, st);
      if (d) return d;
    }
    if (math) {
      if (JSON.stringify(foreignCanon(a, true)) === JSON.stringify(foreignCanon(b, true))) {
        st.leaf.add("MathML text trimmed");
        return null;
      }
      return `${path}: MathML differs at ${firstTreeDiff(foreignCanon(a, true), foreignCanon(b, true))}`;
    }
    const where = firstTreeDiff(foreignCanon(a, false), foreignCanon(b, false));
    const r = pixelsSame(serializeSVG(a), serializeSVG(b));
    if (r === true) { st.leaf.add("inline svg rewritten, same pixels"); return null; }
    return `${path}: inline svg ${r} (the structure differs at ${where})`;
  }

  function outerSVGSame(a, b, path, st) {
    const get = (n) => Object.fromEntries((n.attrs || []).filter((x) => !x.prefix).map((x) => [x.name, x.value]));
    const x = get(a), y = get(b);
    for (const name of ["width", "height", "viewBox", "preserveAspectRatio", "class", "id", "style", "x", "y"]) {
      if (x[name] === y[name]) continue;
      if (x[name] === undefined || y[name] === undefined) {
        return `${path}: attribute ${name}=${short(String(x[name] ?? y[name]))} ${x[name] === undefined ? "added in" : "missing in"} the output`;
      }
      if (name === "style") {
        const d = leaf(cssSame(x[name], y[name], true), path + " attribute style", st);
        if (d) return d;
        continue;
      }
      // Numbers may be written shorter ("10.0" as "10", "0.5" as ".5").
      const num = (v) => v.trim().split(/[\s,]+/).map((t) => t.replace(/^([-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?)/i, (m) => String(Number(m))));
      if (num(x[name]).join(" ") !== num(y[name]).join(" ")) return `${path}: attribute ${name} ${short(x[name])} vs ${short(y[name])}`;
      st.leaf.add("outer svg size written shorter");
    }
    return null;
  }

  function idsSame(a, b, path) {
    const ids = (n, out = []) => {
      for (const x of n.attrs || []) if (x.name === "id" && !x.prefix) out.push(x.value);
      for (const c of n.childNodes || []) ids(c, out);
      return out;
    };
    const have = new Set(ids(b));
    const lost = ids(a).filter((id) => !have.has(id));
    return lost.length ? `${path}: inline svg lost the ids ${lost.slice(0, 5).map((x) => short(x)).join(", ")}` : null;
  }

  function rawForeign(node) {
    if (node.nodeName === "#text") return node.value;
    if (node.nodeName === "#comment") return ["!", node.data];
    return [node.tagName, (node.attrs || []).map((a) => [a.prefix, a.name, a.value]), (node.childNodes || []).map(rawForeign)];
  }

  function foreignObjects(n, out = []) {
    for (const c of n.childNodes || []) {
      if (c.tagName === "foreignObject" && c.namespaceURI === NS_SVG) out.push(c);
      else foreignObjects(c, out);
    }
    return out;
  }

  function firstTreeDiff(a, b, path = "") {
    if (typeof a === "string" || typeof b === "string") return a === b ? null : `${path || "/"}: ${short(String(a))} vs ${short(String(b))}`;
    if (a[0] !== b[0]) return `${path}/${a[0]} vs ${b[0]}`;
    const p = path + "/" + a[0];
    if (a[1].join(" ") !== b[1].join(" ")) {
      const i = a[1].findIndex((x, j) => x !== b[1][j]);
      return `${p}: attribute ${short(a[1][i] ?? "(none)")} vs ${short(b[1][i] ?? "(none)")}`;
    }
    for (let i = 0; i < Math.max(a[2].length, b[2].length); i++) {
      if (i >= a[2].length || i >= b[2].length) return `${p}: ${a[2].length} vs ${b[2].length} children`;
      const d = firstTreeDiff(a[2][i], b[2][i], p);
      if (d) return d;
    }
    return null;
  }

  // The svg element written out as a standalone SVG document for resvg.
  function serializeSVG(node) {
    const esc = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");
    const out = (n, top) => {
      if (n.nodeName === "#text") return esc(n.value);
      if (n.nodeName === "#comment" || n.namespaceURI !== NS_SVG) return "";
      const attrs = (n.attrs || []).map((a) => [(a.prefix ? a.prefix + ":" : "") + a.name, a.value]);
      if (top) {
        if (!attrs.some((a) => a[0] === "xmlns")) attrs.push(["xmlns", NS_SVG]);
        if (!attrs.some((a) => a[0] === "xmlns:xlink")) attrs.push(["xmlns:xlink", "http://www.w3.org/1999/xlink"]);
      }
      const inner = n.tagName === "foreignObject" ? "" : (n.childNodes || []).map((c) => out(c, false)).join("");
      return `<${n.tagName}${attrs.map(([k, v]) => ` ${k}="${esc(v)}"`).join("")}>${inner}</${n.tagName}>`;
    };
    return out(node, true);
  }

  function dataURISame(a, b) {
    const da = decodeDataURI(a), db = decodeDataURI(b);
    if (da && db && da.mime === db.mime && da.bytes.equals(db.bytes)) return { rules: ["data URI re-encoded"] };
    if (da && db && da.mime === db.mime && da.mime === "image/svg+xml") {
      const r = pixelsSame(da.bytes.toString("utf8"), db.bytes.toString("utf8"));
      if (r === true) return { rules: ["SVG data URI minified, same pixels"] };
      return { detail: "SVG data URI " + r };
    }
    return { detail: `data URI ${short(a)} vs ${short(b)}` };
  }

  return { check: checkHTML, canonDoc };

  // ---- the page
  function compareDocs(A, B, R, st) {
    const a = canonDoc(A, R, { ...st, starts: new Set() }), b = canonDoc(B, R, { ...st, starts: new Set() });
    if (a.mode !== b.mode) return `document mode ${a.mode} in the input, ${b.mode} in the output (doctype ${short(a.doctype)} vs ${short(b.doctype)})`;
    if (a.doctype !== b.doctype) return `doctype ${short(a.doctype)} vs ${short(b.doctype)}`;
    return compareKids(a.kids, b.kids, "", R, st);
  }

  function checkHTML(input, output) {
    const A = parse(input, PARSE), B = parse(output, PARSE);
    const st = { fired: new Set(), leaf: new Set() };
    const d = compareDocs(A, B, ALL, st);
    if (d) {
      // List up to five differences of the page.
      const all = { fired: new Set(), leaf: new Set(), collect: [] };
      const last = compareDocs(A, B, ALL, all);
      const diffs = [...all.collect, ...(last ? [last] : [])];
      return { status: "different", detail: "trees differ at " + (diffs.length ? diffs : [d]).join("; and at ") };
    }
    // Name the rules this page needs: those without which the trees would differ.
    const needed = [];
    for (const k of HTML_RULES.map(([key]) => key)) {
      if (!st.fired.has(k)) continue;
      const off = { ...ALL, [k]: false };
      if (compareDocs(A, B, off, { fired: new Set(), leaf: new Set() })) needed.push(RULE_NAME[k]);
    }
    return { status: "equivalent", rules: [...needed, ...[...st.leaf].sort()].join("; ") };
  }
}

// ---- helpers shared with nothing else
function textDiff(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  const from = Math.max(0, i - 25);
  return `at ${i}: ${JSON.stringify(a.slice(from, i + 35))} vs ${JSON.stringify(b.slice(from, i + 35))}`;
}

function decodeDataURI(uri) {
  const comma = uri.indexOf(",");
  if (comma < 0) return null;
  let base64 = false;
  const params = uri.slice(5, comma).toLowerCase().split(";").map((x) => x.trim()).filter((x) => {
    if (x === "base64") { base64 = true; return false; }
    return x !== "" && x !== "charset=utf-8" && x !== "charset=us-ascii" && x !== "utf8";
  });
  const data = uri.slice(comma + 1);
  let bytes;
  if (base64) bytes = Buffer.from(data.replace(/[ \t\n\f\r]/g, ""), "base64");
  else {
    const out = [];
    for (let i = 0; i < data.length; i++) {
      if (data[i] === "%" && /^[0-9a-fA-F]{2}$/.test(data.slice(i + 1, i + 3))) {
        out.push(parseInt(data.slice(i + 1, i + 3), 16));
        i += 2;
      } else out.push(...Buffer.from(data[i], "utf8"));
    }
    bytes = Buffer.from(out);
  }
  const mime = params.length && params[0].includes("/") ? params.shift() : "text/plain";
  return { mime: [mime, ...params].join(";"), bytes };
}

// resvg renders for pixel comparison, with the tolerance of the SVG check (pixels.mjs).
let Resvg;
const SIZE = 256;
export async function loadResvg() {
  Resvg ??= (await import("@resvg/resvg-js")).Resvg;
}

function renderSVG(text) {
  const r = new Resvg(text, { fitTo: { mode: "width", value: SIZE }, font: { loadSystemFonts: false }, background: "white" });
  const img = r.render();
  return { w: img.width, h: img.height, px: img.pixels };
}

function pixelsSame(a, b) {
  let x, y;
  try { x = renderSVG(a); } catch (e) { return "differs and the input does not render (" + String(e.message).split("\n")[0] + ")"; }
  try { y = renderSVG(b); } catch (e) { return "output does not render: " + String(e.message).split("\n")[0]; }
  if (x.w !== y.w || x.h !== y.h) return `renders at ${x.w}x${x.h} vs ${y.w}x${y.h}`;
  const r = comparePixels(x, y);
  return r.same ? true : "renders differently: " + r.detail;
}
