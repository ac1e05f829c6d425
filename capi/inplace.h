#pragma once
// For the bindings: minification of text they have just converted into memory of their own,
// without the copy the C interface makes of its caller's input (the lexers rewrite the bytes
// they work on). That copy is a megabyte of memory traffic on a megabyte of input. And
// minification into a writer of theirs, which makes the result into what they return as it is
// written.

#include <cstddef>

#include "dazuzed/dazuzed_c.h"
#include "io.h"

namespace dazuzed::capi {

// As dazuzed_minify_alloc, on in[0, in_len), which the call changes. An input error comes
// without its position (offset -1, line and column 0), since the input it lies in is no longer
// as it was: for the position, call dazuzed_minify_alloc on the text as it was.
int MinifyAllocInPlace(const dazuzed_handle* h, const char* mediatype, void* in, size_t in_len,
                       void** out, size_t* out_len, dazuzed_error* err);

// As MinifyAllocInPlace, writing the result to w. A writer that runs out of memory returns
// ErrOutOfMemory, which comes back as DAZUZED_ERR_MEMORY.
int MinifyInPlace(const dazuzed_handle* h, const char* mediatype, void* in, size_t in_len, ByteWriter& w,
                  dazuzed_error* err);

// As dazuzed_minify_alloc (on a copy of the input, an input error with its position), writing
// the result to w.
int MinifyTo(const dazuzed_handle* h, const char* mediatype, const void* in, size_t in_len, ByteWriter& w,
             dazuzed_error* err);

}  // namespace dazuzed::capi
