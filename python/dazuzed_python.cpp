// The Python module dazuzed, over the C interface. Each distinct set of options gets one handle,
// made on first use and kept (a handle is immutable and safe to share between threads); the
// minification itself runs with the GIL released, so threads minify in parallel.

#include <fcntl.h>
#include <time.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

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

py::object minify(const std::string& mimetype, py::handle data, const py::kwargs& options) {
  Handle h = handleFor(options);
  const char* in;
  Py_ssize_t len;
  bool text = PyUnicode_Check(data.ptr());
  py::buffer_info view;
  if (text) {
    in = PyUnicode_AsUTF8AndSize(data.ptr(), &len);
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
  output out;
  dazuzed_error e;
  int rc;
  {
    py::gil_scoped_release unlocked;
    rc = dazuzed_minify_alloc(h.get(), mimetype.c_str(), in, static_cast<size_t>(len), &out.p,
                              &out.n, &e);
  }
  if (rc != DAZUZED_OK) raise(e);
  const char* p = static_cast<const char*>(out.p);
  if (text) {
    PyObject* s = PyUnicode_DecodeUTF8(p, static_cast<Py_ssize_t>(out.n), "surrogateescape");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
  }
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
