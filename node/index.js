'use strict';
// dazuzed for Node.js: the native addon (dazuzed.node beside this file, or the file named by
// DAZUZED_NODE_ADDON) with its functions as they are.
const path = require('path');

const addon = require(process.env.DAZUZED_NODE_ADDON || path.join(__dirname, 'dazuzed.node'));

module.exports = {
  minify: addon.minify,
  minifyAsync: addon.minifyAsync,
  minifyFile: addon.minifyFile,
  version: addon.version,
  _nativeLoop: addon._nativeLoop,  // for bench/bindings only
  _decodeUtf8: addon._decodeUtf8,  // for the tests only
};
