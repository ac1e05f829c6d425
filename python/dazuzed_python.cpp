// The Python module dazuzed, over the C interface. Each distinct set of options gets one handle,
// made on first use and kept (a handle is immutable and safe to share between threads); the
// minification itself runs with the GIL released, so threads minify in parallel.

#include <emmintrin.h>
#include <fcntl.h>
#include <time.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "capi/inplace.h"
#include "capi/scratch.h"
#include "dazuzed/dazuzed_c.h"

namespace py = pybind11;

namespace {

using Handle = std::shared_ptr<const dazuzed_handle>;

py::object errorType;  // dazuzed.Error

[[noreturn]] void raise(const dazuzed_error& e) {
  py::object err = errorType(e.message);
  err.attr("message") = py::str(e.message);
  err.attr("code") = e.code;
  bool placed = e.offset >= 0;
  err.attr("offset") = placed ? py::object(py::int_(e.offset)) : py::none();
  err.attr("line") = placed ? py::object(py::int_(e.line)) : py::none();
  err.attr("column") = placed ? py::object(py::int_(e.column)) : py::none();
  PyErr_SetObject(errorType.ptr(), err.ptr());
  throw py::error_already_set();
}

Handle makeHandle(const std::vector<std::string>& kv) {
  std::vector<const char*> list;
  for (const std::string& s : kv) list.push_back(s.c_str());
  list.push_back(nullptr);
  dazuzed_error e;
  dazuzed_handle* h = dazuzed_new(list.data(), &e);
  if (!h) throw py::value_error(e.message);
  return Handle(h, dazuzed_free);
}

// The handle for keyword options such as css_decimals=2 (the tool's --css-decimals). Called with
// the GIL held, which guards the cache.
Handle handleFor(const py::kwargs& options) {
  static Handle plain = makeHandle({});
  if (options.empty()) return plain;
  static std::map<std::vector<std::string>, Handle> cache;
  std::map<std::string, std::string> sorted;
  for (auto [k, v] : options) {
    std::string name = py::cast<std::string>(k);
    for (char& c : name)
      if (c == '_') c = '-';
    std::string value;
    if (name == "url") {
      if (!PyUnicode_Check(v.ptr())) throw py::type_error("option url must be a str");
      value = py::cast<std::string>(v);
    } else if (PyBool_Check(v.ptr()))
      value = v.ptr() == Py_True ? "true" : "false";
    else if (PyLong_Check(v.ptr()))
      value = py::cast<std::string>(py::str(v));
    else
      throw py::type_error("option " + py::cast<std::string>(k) + " must be an int or a bool");
    sorted[name] = value;
  }
  std::vector<std::string> kv;
  for (auto& [k, v] : sorted) {
    kv.push_back(k);
    kv.push_back(v);
  }
  if (auto it = cache.find(kv); it != cache.end()) return it->second;
  Handle h = makeHandle(kv);
  if (cache.size() >= 64) cache.clear();  // handles in use live on in their callers
  cache.emplace(kv, h);
  return h;
}

struct output {
  void* p = nullptr;
  size_t n = 0;
  ~output() { dazuzed_buffer_free(p); }
};

// Whether s[0, n) is ASCII, eight bytes at a time.
bool isAscii(const char* s, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, s + i, 8);
    if (x & 0x8080808080808080ull) return false;
  }
  for (; i < n; i++)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// The number of characters in the UTF-8 bytes s[0, n) and how wide the widest is (0 ASCII, 1
// Latin-1, 2 the Basic Multilingual Plane, 3 beyond it, as a str stores them); false when the
// bytes are not UTF-8 (overlong forms and surrogates included).
bool scanUtf8(const unsigned char* s, size_t n, size_t& chars, int& width) {
  chars = 0;
  width = 0;
  size_t i = 0;
  while (i < n) {
    while (i + 16 <= n &&
           _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))) == 0) {
      i += 16;
      chars += 16;
    }
    if (i == n) break;
    unsigned c = s[i];
    chars++;
    if (c < 0x80) {
      i++;
      continue;
    }
    size_t len;
    int w;
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
      w = c <= 0xc3 ? 1 : 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      w = 2;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      w = 3;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; k++)
      if ((s[i + k] & 0xc0) != 0x80) return false;
    if ((c == 0xe0 && s[i + 1] < 0xa0) || (c == 0xed && s[i + 1] >= 0xa0) ||
        (c == 0xf0 && s[i + 1] < 0x90) || (c == 0xf4 && s[i + 1] >= 0x90))
      return false;
    if (w > width) width = w;
    i += len;
  }
  return true;
}

// Decodes the UTF-8 bytes s[0, n), valid as scanUtf8 found them, into characters of type T,
// ASCII sixteen at a time (widened by unpacking).
template <class T>
void decodeUtf8(const unsigned char* s, size_t n, T* d) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  while (i < n) {
    while (i + 16 <= n) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      if (_mm_movemask_epi8(x) != 0) break;
      if constexpr (sizeof(T) == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x);
      } else {
        __m128i lo = _mm_unpacklo_epi8(x, zero), hi = _mm_unpackhi_epi8(x, zero);
        if constexpr (sizeof(T) == 2) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d), lo);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), hi);
        } else {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(lo, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4), _mm_unpackhi_epi16(lo, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpacklo_epi16(hi, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm_unpackhi_epi16(hi, zero));
        }
      }
      d += 16;
      i += 16;
    }
    if (i == n) break;
    uint32_t c = s[i];
    if (c < 0x80) {
      i++;
    } else if (c < 0xe0) {
      c = ((c & 0x1f) << 6) | (s[i + 1] & 0x3f);
      i += 2;
    } else if (c < 0xf0) {
      c = ((c & 0x0f) << 12) | ((s[i + 1] & 0x3f) << 6) | (s[i + 2] & 0x3f);
      i += 3;
    } else {
      c = ((c & 0x07) << 18) | ((s[i + 1] & 0x3f) << 12) | ((s[i + 2] & 0x3f) << 6) | (s[i + 3] & 0x3f);
      i += 4;
    }
    *d++ = static_cast<T>(c);
  }
}

// Minified bytes as a str, made at its final width: one pass finds the number of characters and
// the widest, the next writes them (the interpreter's decoder starts narrow and copies what it
// has each time it meets a wider character). Bytes that are not UTF-8 go to the interpreter:
// they come back as the lone surrogates U+DC80..U+DCFF, so encoding the result with
// "surrogateescape" gives the bytes again.
py::object decode(const char* p, size_t n) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  size_t chars;
  int width;
  PyObject* s;
  if (scanUtf8(u, n, chars, width)) {
    static constexpr Py_UCS4 widest[] = {0x7f, 0xff, 0xffff, 0x10ffff};
    s = PyUnicode_New(static_cast<Py_ssize_t>(chars), widest[width]);
    if (s) {
      void* d = PyUnicode_DATA(s);
      switch (PyUnicode_KIND(s)) {
        case PyUnicode_1BYTE_KIND: decodeUtf8(u, n, static_cast<Py_UCS1*>(d)); break;
        case PyUnicode_2BYTE_KIND: decodeUtf8(u, n, static_cast<Py_UCS2*>(d)); break;
        default: decodeUtf8(u, n, static_cast<Py_UCS4*>(d)); break;
      }
    }
  } else {
    s = PyUnicode_DecodeUTF8(p, static_cast<Py_ssize_t>(n), "surrogateescape");
  }
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

// The UTF-8 of str inputs.
thread_local dazuzed::capi::Scratch<char> utf8Scratch;

// Encodes n characters as UTF-8 at d, with a fast path for runs of ASCII; false at a surrogate,
// which UTF-8 cannot hold.
template <class T>
bool encodeUtf8(const T* s, size_t n, char*& d) {
  constexpr uint64_t high = sizeof(T) == 1 ? 0x8080808080808080ull
                          : sizeof(T) == 2 ? 0xff80ff80ff80ff80ull
                                           : 0xffffff80ffffff80ull;
  constexpr size_t step = 8 / sizeof(T);
  size_t i = 0;
  while (i < n) {
    // Sixteen ASCII characters at a time (narrowed by packing when two bytes wide).
    if constexpr (sizeof(T) == 1) {
      while (i + 16 <= n) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(a) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
        d += 16;
        i += 16;
      }
    } else if constexpr (sizeof(T) == 2) {
      while (i + 16 <= n) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        __m128i wide = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xff80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) != 0xffff) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, b));
        d += 16;
        i += 16;
      }
    }
    while (i + step <= n) {
      uint64_t x;
      std::memcpy(&x, s + i, 8);
      if (x & high) break;
      for (size_t k = 0; k < step; k++) d[k] = static_cast<char>(s[i + k]);
      d += step;
      i += step;
    }
    if (i == n) break;
    uint32_t c = s[i++];
    if (c < 0x80) {
      *d++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *d++ = static_cast<char>(0xc0 | (c >> 6));
      *d++ = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c >= 0xd800 && c <= 0xdfff) {
      return false;
    } else if (c < 0x10000) {
      *d++ = static_cast<char>(0xe0 | (c >> 12));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      *d++ = static_cast<char>(0x80 | (c & 0x3f));
    } else {
      *d++ = static_cast<char>(0xf0 | (c >> 18));
      *d++ = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      *d++ = static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return true;
}

// The UTF-8 of a str: an ASCII str's own characters, or the copy the str keeps once asked for
// it; otherwise encoded here into scratch memory, several times faster than the interpreter's
// encoder and without leaving a copy in the str for its lifetime. A str with surrogates goes to
// the interpreter, which raises UnicodeEncodeError.
const char* utf8Of(PyObject* o, Py_ssize_t& len) {
  if (PyUnicode_IS_ASCII(o) || reinterpret_cast<PyCompactUnicodeObject*>(o)->utf8)
    return PyUnicode_AsUTF8AndSize(o, &len);
  size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(o));
  int kind = PyUnicode_KIND(o);
  size_t perChar = kind == PyUnicode_1BYTE_KIND ? 2 : kind == PyUnicode_2BYTE_KIND ? 3 : 4;
  char* const start = utf8Scratch.get(n * perChar + 1);
  char* d = start;
  const void* data = PyUnicode_DATA(o);
  bool ok = kind == PyUnicode_1BYTE_KIND   ? encodeUtf8(static_cast<const Py_UCS1*>(data), n, d)
            : kind == PyUnicode_2BYTE_KIND ? encodeUtf8(static_cast<const Py_UCS2*>(data), n, d)
                                           : encodeUtf8(static_cast<const Py_UCS4*>(data), n, d);
  if (!ok) return PyUnicode_AsUTF8AndSize(o, &len);
  len = d - start;
  return start;
}

py::object minify(const std::string& mimetype, py::handle data, const py::kwargs& options) {
  Handle h = handleFor(options);
  const char* in;
  Py_ssize_t len;
  bool text = PyUnicode_Check(data.ptr());
  py::buffer_info view;
  if (text) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(data.ptr()) != 0) throw py::error_already_set();
#endif
    in = utf8Of(data.ptr(), len);
    if (!in) throw py::error_already_set();
  } else if (PyBytes_Check(data.ptr())) {
    in = PyBytes_AS_STRING(data.ptr());
    len = PyBytes_GET_SIZE(data.ptr());
  } else if (PyObject_CheckBuffer(data.ptr())) {
    view = py::reinterpret_borrow<py::buffer>(data).request();
    if (view.ndim > 1 || view.itemsize != 1)
      throw py::type_error("data must be a byte buffer or str");
    in = static_cast<const char*>(view.ptr);
    len = view.size;
  } else {
    throw py::type_error("data must be bytes, a byte buffer or str");
  }
  struct trimmed {
    ~trimmed() { utf8Scratch.trim(); }  // in may lie there
  } trimScratch;
  dazuzed_error e;
  int rc;
  // bytes, and str from an ASCII str (compact: its characters are its UTF-8 bytes), are
  // minified straight into the object returned, made at the input's size and cut afterwards: a
  // minified output is hardly ever longer (when it is, the call is made again into a growing
  // buffer).
  bool ascii = text && PyUnicode_IS_ASCII(data.ptr());
  if ((!text || ascii) && len > 0) {
    PyObject* o = text ? PyUnicode_New(len, 127) : PyBytes_FromStringAndSize(nullptr, len);
    if (!o) throw py::error_already_set();
    auto result = py::reinterpret_steal<py::object>(o);
    char* dst = text ? static_cast<char*>(PyUnicode_DATA(o)) : PyBytes_AS_STRING(o);
    size_t n;
    {
      py::gil_scoped_release unlocked;
      rc = dazuzed_minify(h.get(), mimetype.c_str(), in, static_cast<size_t>(len), dst,
                          static_cast<size_t>(len), &n, &e);
    }
    if (rc == DAZUZED_OK) {
      if (text && !isAscii(dst, n)) return decode(dst, n);  // ASCII in, not out: decoded as usual
      if (n == static_cast<size_t>(len)) return result;
      PyObject* r = result.release().ptr();
      if ((text ? PyUnicode_Resize(&r, static_cast<Py_ssize_t>(n))
                : _PyBytes_Resize(&r, static_cast<Py_ssize_t>(n))) != 0)
        throw py::error_already_set();
      return py::reinterpret_steal<py::object>(r);
    }
    if (rc != DAZUZED_ERR_SHORT_BUFFER) raise(e);
  }
  output out;
  // UTF-8 made here into scratch memory is minified where it lies, without the C interface's
  // copy; for an input error's position the call is made again on the text as it was.
  bool scratch = text && in == utf8Scratch.p.get();
  {
    py::gil_scoped_release unlocked;
    rc = scratch ? dazuzed::capi::MinifyAllocInPlace(h.get(), mimetype.c_str(), const_cast<char*>(in),
                                                      static_cast<size_t>(len), &out.p, &out.n, &e)
                 : dazuzed_minify_alloc(h.get(), mimetype.c_str(), in, static_cast<size_t>(len),
                                        &out.p, &out.n, &e);
  }
  if (scratch && rc == DAZUZED_ERR_INPUT) {
    in = utf8Of(data.ptr(), len);
    if (!in) throw py::error_already_set();
    py::gil_scoped_release unlocked;
    rc = dazuzed_minify_alloc(h.get(), mimetype.c_str(), in, static_cast<size_t>(len), &out.p,
                              &out.n, &e);
  }
  if (rc != DAZUZED_OK) raise(e);
  const char* p = static_cast<const char*>(out.p);
  if (text) return decode(p, out.n);
  return py::bytes(p, out.n);
}

// Reads a whole file, without the GIL; false with errno set on failure.
bool readFile(const std::string& path, std::string& data) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

py::object minifyFile(py::object path, py::object out, py::object mimetype,
                      const py::kwargs& options) {
  Handle h = handleFor(options);
  py::module_ os = py::module_::import("os");
  std::string src = py::cast<std::string>(os.attr("fsdecode")(path));
  std::string mt;
  if (!mimetype.is_none()) {
    mt = py::cast<std::string>(mimetype);
  } else if (const char* m = dazuzed_mimetype_of_path(src.c_str())) {
    mt = m;
  } else {
    dazuzed_error e{};
    e.code = DAZUZED_ERR_NO_MINIFIER;
    e.offset = -1;
    std::snprintf(e.message, sizeof e.message, "cannot infer mimetype from extension in %s",
                  src.c_str());
    raise(e);
  }
  dazuzed_error e;
  int rc;
  if (!out.is_none()) {
    std::string dst = py::cast<std::string>(os.attr("fsdecode")(out));
    {
      py::gil_scoped_release unlocked;
      rc = dazuzed_minify_file(h.get(), mt.c_str(), src.c_str(), dst.c_str(), &e);
    }
    if (rc != DAZUZED_OK) raise(e);
    return py::none();
  }
  std::string data;
  output res;
  bool readOK;
  int errnum = 0;
  {
    py::gil_scoped_release unlocked;
    readOK = readFile(src, data);
    if (!readOK)
      errnum = errno;
    else
      rc = dazuzed_minify_alloc(h.get(), mt.c_str(), data.data(), data.size(), &res.p, &res.n, &e);
  }
  if (!readOK) {
    errno = errnum;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    throw py::error_already_set();
  }
  if (rc != DAZUZED_OK) raise(e);
  return py::bytes(static_cast<const char*>(res.p), res.n);
}

// For the overhead benchmark (bench/bindings): calls times the C call itself on data's bytes, in
// this process, and gives the process CPU seconds per call.
double nativeLoop(const std::string& mimetype, const py::bytes& data, int calls) {
  std::string_view in = data;
  Handle h = handleFor(py::kwargs());
  py::gil_scoped_release unlocked;
  timespec a, b;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  for (int i = 0; i < calls; i++) {
    output out;
    if (dazuzed_minify_alloc(h.get(), mimetype.c_str(), in.data(), in.size(), &out.p, &out.n, nullptr))
      break;
  }
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  return (static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9) / calls;
}

}  // namespace

PYBIND11_MODULE(dazuzed, m) {
  m.doc() = "Minify CSS, HTML, JavaScript, JSON, SVG and XML.";
  m.attr("__version__") = dazuzed_version();

  py::object base = py::reinterpret_borrow<py::object>(PyExc_Exception);
  py::dict ns;
  ns["__module__"] = "dazuzed";
  ns["__doc__"] =
      "A minification that failed: message, code, and for bad input the position where it "
      "arises (offset in bytes, 1-based line and byte column; None when not known).";
  ns["message"] = py::str("");
  ns["code"] = 0;
  ns["offset"] = py::none();
  ns["line"] = py::none();
  ns["column"] = py::none();
  py::exec(R"(
def __str__(self):
    if self.line is not None:
        return "%s at line %d, column %d" % (self.message, self.line, self.column)
    return self.message
)", py::globals(), ns);
  errorType = py::reinterpret_steal<py::object>(
      PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "s(O)O", "Error",
                            base.ptr(), ns.ptr()));
  if (!errorType) throw py::error_already_set();
  m.attr("Error") = errorType;

  m.def("_native_loop", &nativeLoop);
  m.def("minify", &minify, py::arg("mimetype"), py::arg("data"),
        "minify(mimetype, data, **options) -> bytes | str\n\n"
        "Minifies data (bytes, a byte buffer, or str, which gives str back) as mimetype, such as\n"
        "'text/css' or 'application/json'. Options are the tool's minifier options with\n"
        "underscores: css_decimals=2, xml_keep_whitespace=True, and url='https://example.com/'\n"
        "(the document's own URL). Raises dazuzed.Error.");
  m.def("minify_file", &minifyFile, py::arg("path"), py::arg("out") = py::none(),
        py::kw_only(), py::arg("mimetype") = py::none(),
        "minify_file(path, out=None, *, mimetype=None, **options) -> bytes | None\n\n"
        "Minifies the file at path, by its extension unless mimetype is given. Without out the\n"
        "result is returned; with out it is written there (a temporary file renamed into place,\n"
        "so a failure leaves out as it was; out may be path itself).");
}
