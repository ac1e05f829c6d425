/*
 * Runs the update client against HTTP servers on loopback and checks what it prints, which error
 * it returns and what it leaves on disk. The first tests call the version, identifier, URL, key
 * and manifest functions directly. The later ones use a fixture with a fake installed executable
 * and a fresh P-256 key: publish signs a release, serving turns it into a request handler,
 * TestServer answers from its own thread, and run performs the update on the fake executable. The
 * last test starts the real tool instead.
 */
#include "cmd/dazuzed/update.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "buffer/writer.h"
#include "parse/common.h"

namespace dazuzed::cmd::update {
namespace {

namespace fs = std::filesystem;

// --- a small HTTP/1.1 server on loopback, one connection at a time -------------------------------

struct Response {
  // Handlers fill this by position, as in {200, binary, 5}, so the order of the fields matters.
  int status = 200;
  std::string body;
  // Announce the whole body but send only this many bytes, then hang up.
  size_t sendOnly = std::string::npos;
  std::string location = {};  // a Location header, for redirects
  int stallMs = 0;  // after sending, wait this long (or until the client hangs up) before closing
};

// The handler runs on the server's thread, so whatever it refers to must outlive the server or be
// copied into it, and what it shares with the test needs synchronization.
class TestServer {
 public:
  using Handler = std::function<Response(const std::string& path)>;

  // The port in addr is zero, so the kernel picks a free one and getsockname reads it back.
  // Listening starts before the constructor returns, so a client may connect at once. After a
  // failure there is no thread and the port stays 0.
  explicit TestServer(Handler h) : handler_(std::move(h)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(addr.sin_port);
    // Started last, once listen_ and port_ are set, since serve uses the socket right away.
    thread_ = std::thread([this] { serve(); });
  }
  // Waits for an answer in progress, then closes the listening socket, which the thread polls
  // until it ends. After a failed constructor there is no thread to join.
  ~TestServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
  }

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, as the server thread may still be appending.
  std::vector<std::string> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      // Wakes every 20 ms to look at stop_, which bounds how long the destructor waits for an idle
      // server.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // Two seconds for each receive or send, so a silent client cannot hold the only serving
      // thread, and with it the destructor, forever.
      timeval tv{2, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      answer(c);
      ::close(c);
    }
  }

  // Reads up to the blank line that ends the headers; a request body is not expected. If the
  // client closes or times out before that, nothing is recorded and no answer is sent.
  void answer(int c) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.append(buf, static_cast<size_t>(n));
    }
    // "GET /a?x=1 HTTP/1.1" gives the target "/a?x=1": that is recorded in full, while the handler
    // gets only "/a".
    std::istringstream line(req.substr(0, req.find("\r\n")));
    std::string method, target;
    line >> method >> target;
    {
      // Recorded before the handler runs, so by the time a client has its answer, Requests already
      // shows the request. The lock is released first, so a slow handler does not block Requests.
      std::lock_guard lock(mu_);
      requests_.push_back(target);
    }
    Response r = handler_(target.substr(0, target.find('?')));
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                       std::to_string(r.body.size()) + "\r\nConnection: close\r\n" +
                       (r.location.empty() ? "" : "Location: " + r.location + "\r\n") + "\r\n";
    // sendOnly cuts the body but never the headers, and Content-Length above still gives the full
    // size. That mismatch is what makes the client see a truncated transfer. The default npos
    // sends everything.
    std::string out = head + r.body.substr(0, r.sendOnly);
    for (size_t off = 0; off < out.size();) {
      // A client that gives up early closes its end; MSG_NOSIGNAL turns the resulting SIGPIPE,
      // which would kill the test process, into a failed send.
      ssize_t n = ::send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
    if (r.stallMs > 0) {
      // The client closing the connection makes the socket readable, so the wait ends then and a
      // long stall does not hold up the destructor.
      pollfd p{c, POLLIN, 0};
      ::poll(&p, 1, r.stallMs);
    }
  }

  Handler handler_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> requests_;
};

// --- throwaway signing keys ----------------------------------------------------------------------

struct Key {
  // Owned: freed by the destructor, so copying is deleted to prevent a second free.
  EVP_PKEY* k = nullptr;
  explicit Key(EVP_PKEY* key) : k(key) {}
  ~Key() { EVP_PKEY_free(k); }
  Key(const Key&) = delete;

  std::string PublicPEM() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, k);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so it has to be copied before BIO_free.
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
  }
  // Written without encryption, as no cipher is given. The key test passes it where a public key
  // is required.
  std::string PrivatePEM() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
  }
  // Base64 of the DER ECDSA signature of message with SHA-256.
  std::string Sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = 0;
    std::vector<uint8_t> sig;
    auto msg = reinterpret_cast<const unsigned char*>(message.data());
    EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, k), 1);
    // Without a buffer this call only reports the largest possible size. A DER-encoded ECDSA
    // signature varies in length, so the second call sets len to the real one and sig is cut to
    // that.
    EXPECT_EQ(EVP_DigestSign(ctx, nullptr, &len, msg, message.size()), 1);
    sig.resize(len);
    EXPECT_EQ(EVP_DigestSign(ctx, sig.data(), &len, msg, message.size()), 1);
    sig.resize(len);
    EVP_MD_CTX_free(ctx);
    return parse::EncodeBase64(sig);
  }
};

// Does not use detail::hex, so a fault in the client's own conversion shows as a mismatch instead
// of cancelling out.
std::string sha256Hex(std::string_view data) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : md) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// "upd_" and eleven letters or digits, the form ValidAppID accepts. The paths in the handlers
// below repeat it.
constexpr std::string_view testApp = "upd_test0000001";
// A pre-release, so 2.1.0 itself counts as newer, while 2.1.0-alpha is older because "alpha" sorts
// before "dev".
constexpr std::string_view running = "2.1.0-dev";
// 17 bytes against 34 in the new one, so the two differ in length as well as in content.
constexpr std::string_view oldBinary = "#!old executable\n";
constexpr std::string_view newBinary = "#!new executable, a little longer\n";

// One published release: the fields of its manifest, written out by Text.
struct Published {
  std::string app{testApp}, version = "2.2.0", os = "linux", arch = "amd64";
  // Kept as text, so that a test can write a size or digest that no valid release could have.
  std::string size, sha256, url = "dazuzed-2.2.0", signature;
  std::string extra;  // appended after the signed fields

  // Spelled out here rather than taken from the client's Statement: if the client's format
  // changes, the signatures made over this text stop verifying and the tests fail.
  std::string Statement() const {
    return "dazuzed-release 1\napp " + app + "\nversion " + version + "\nos " + os + "\narch " +
           arch + "\nsize " + size + "\nsha256 " + sha256 + "\n";
  }
  std::string Text() const {
    return Statement() + "url " + url + "\nsignature " + signature + "\n" + extra;
  }
};

// Signs last, as the signature covers the fields set before it. A test that edits a signed field
// afterwards has to sign again, unless a bad signature is what it wants; url can be changed
// freely.
Published publish(const Key& key, std::string_view binary, std::string version = "2.2.0") {
  Published p;
  p.version = version;
  p.url = "dazuzed-" + version;
  p.size = std::to_string(binary.size());
  p.sha256 = sha256Hex(binary);
  p.signature = key.Sign(p.Statement());
  return p;
}

// A file that cannot be opened reads as an empty string, so comparing with the expected content
// still fails.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fake installed executable in a fresh directory, removed afterwards, and a release key.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dazuzed-update-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    exe_ = (dir_ / "dazuzed").string();
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before its mode is set.
    std::ofstream(exe_, std::ios::binary) << oldBinary;
    // Unusual bits, so a replacement that loses them shows.
    ASSERT_EQ(::chmod(exe_.c_str(), 0751), 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The URL and key text are kept in fixture members, so they outlive this call whether or not
  // Settings copies them. A second call overwrites both.
  Settings settingsFor(const TestServer& server) {
    base_ = server.URL();
    pem_ = key_.PublicPEM();
    return Settings{pem_, testApp, base_, running, "linux", "amd64"};
  }

  // Serves manifest and binary at the paths the client asks for.
  static TestServer::Handler serving(std::string manifest, std::string binary,
                                     std::string binaryPath = "/upd_test0000001/linux-amd64/dazuzed-2.2.0") {
    // Captures copies, so the handler stays valid after its arguments are gone. Paths arrive
    // without their query, and any other path gets a 404.
    return [=](const std::string& path) -> Response {
      if (path == "/upd_test0000001/linux-amd64/manifest") return {200, manifest};
      if (path == binaryPath) return {200, binary};
      return {404, "not found"};
    };
  }

  struct Outcome {
    std::string out;
    Error err;
  };
  // Updates exe_ rather than the running test program, and catches the output in memory so that
  // tests can compare it exactly.
  Outcome run(const Settings& s) {
    buffer::Writer w;
    Error err = update::Run(w, s, exe_);
    return {std::string(AsString(w.Bytes())), err};
  }

  void expectUntouched() {
    EXPECT_EQ(readFile(exe_), oldBinary);
    expectNoLeftovers();
  }
  // The directory may hold nothing but the executable, so a temporary file under any name is
  // caught.
  void expectNoLeftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"dazuzed"});
  }

  // A new key for each test, as the fixture is built anew; nothing signed in one test verifies in
  // another.
  Key key_{EVP_EC_gen("P-256")};
  fs::path dir_;
  std::string exe_, base_, pem_;
};

// --- versions, identifiers, URLs ----------------------------------------------------------------

TEST(UpdateVersion, OrdersAsSemanticVersioning) {
  // Each version orders strictly before the next.
  const char* ascending[] = {
      "0.9.9",         "1.0.0-0",      "1.0.0-2",     "1.0.0-10",      "1.0.0-alpha",
      "1.0.0-alpha.1", "1.0.0-alpha.2", "1.0.0-alpha.10", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-rc.1",    "1.0.0",        "1.0.1",       "1.2.0",         "1.10.0",
      "2.1.0-dev",     "2.1.0",        "10.0.0",      "99999999999999999999.0.0",
  };
  // Compares all pairs in both directions, not just neighbours. The last version has a part of
  // twenty digits, beyond 64 bits, which a comparison through integers would get wrong.
  for (size_t i = 0; i < std::size(ascending); i++) {
    ASSERT_TRUE(ValidVersion(ascending[i])) << ascending[i];
    EXPECT_EQ(CompareVersions(ascending[i], ascending[i]), 0) << ascending[i];
    for (size_t j = i + 1; j < std::size(ascending); j++) {
      EXPECT_LT(CompareVersions(ascending[i], ascending[j]), 0) << ascending[i] << " < " << ascending[j];
      EXPECT_GT(CompareVersions(ascending[j], ascending[i]), 0) << ascending[j] << " > " << ascending[i];
    }
  }
  // Build metadata does not take part.
  EXPECT_EQ(CompareVersions("1.0.0+a.1", "1.0.0+b"), 0);
  // Metadata is ignored after a pre-release part too.
  EXPECT_EQ(CompareVersions("1.0.0-rc.1+x", "1.0.0-rc.1"), 0);
}

// The entries include missing or extra parts, leading zeros in the core and in a numeric
// pre-release part, empty identifiers, a "v" prefix, and bytes outside the allowed set such as a
// trailing line feed.
TEST(UpdateVersion, RejectsWhatIsNotSemanticVersioning) {
  for (const char* v : {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.0-",
                        "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0-a b", "1.0.0\n", "-1.0.0",
                        "1.0.0-é", "1..0"})
    EXPECT_FALSE(ValidVersion(v)) << '"' << v << '"';
}

// Ten and twelve characters after the prefix both fail, which pins the length from either side.
// The slash matters because Check puts the identifier into a URL path.
TEST(UpdateAppID, FourCharacterPrefixAndElevenLettersOrDigits) {
  EXPECT_TRUE(ValidAppID("upd_dazuzedcli1"));
  EXPECT_TRUE(ValidAppID("upd_ABCdef01234"));
  for (const char* id : {"", "upd_", "upd_dazuzedcli", "upd_dazuzedcli12", "app_dazuzedcli1",
                         "upd_dazuzed-li1", "upd_dazuzed/li1", "UPD_dazuzedcli1"})
    EXPECT_FALSE(ValidAppID(id)) << id;
  EXPECT_TRUE(ValidAppID(BuiltinSettings().appID));
}

// CheckURL returns an error that converts to false when there is none, so EXPECT_FALSE here means
// the URL was accepted.
TEST(UpdateURL, PlainHTTPOnlyOnLoopback) {
  for (const char* ok : {"https://update.example.org/x", "https://127.0.0.1/", "http://127.0.0.1:8080/m",
                         "http://127.1.2.3/", "http://localhost:1/", "http://LOCALHOST/",
                         "http://[::1]:99/"})
    EXPECT_FALSE(CheckURL(ok)) << ok;
  // Two of these only start like a loopback host: "127.0.0.1.example.org" is an ordinary DNS name,
  // so a comparison by prefix would wrongly let it through.
  for (const char* bad : {"http://update.example.org/", "http://127.0.0.1.example.org/",
                          "http://localhost.example.org/", "http://10.0.0.1/", "http://[::2]/",
                          "ftp://127.0.0.1/", "file:///etc/passwd", "gopher://localhost/",
                          "not a url", ""})
    EXPECT_TRUE(CheckURL(bad)) << bad;
}

// --- keys and manifests -------------------------------------------------------------------------

TEST(UpdateKey, OnlyECDSAP256PublicKeys) {
  Options opts;
  Key p256{EVP_EC_gen("P-256")};
  EXPECT_FALSE(opts.SetPublicKeyPEM(p256.PublicPEM()));
  EXPECT_TRUE(opts.HasPublicKey());

  Key p384{EVP_EC_gen("P-384")};
  Key rsa{EVP_RSA_gen(2048)};
  std::string pem = p256.PublicPEM();
  std::string corrupt = pem;
  // The first line takes 27 characters, so index 40 lies inside the base64 text. It belongs to the
  // encoded algorithm identifier, which no longer names an EC key once changed.
  corrupt[40] = corrupt[40] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {std::string(), std::string("not a key"), p384.PublicPEM(),
                                 rsa.PublicPEM(), pem.substr(0, pem.size() / 2), corrupt,
                                 p256.PrivatePEM()}) {
    // The first round starts with the valid key from above in place, so it also shows that a
    // refused key removes the earlier one.
    EXPECT_EQ(opts.SetPublicKeyPEM(bad), ErrBadPublicKey) << bad;
    EXPECT_FALSE(opts.HasPublicKey());
  }
  // The key this build ships with is usable.
  EXPECT_FALSE(opts.SetPublicKeyPEM(BuiltinSettings().publicKeyPEM));
}

// "dazuzed-2.2.0" replaces the last path segment of the manifest's URL and its query; an absolute
// URL is taken as it is. No new signature is needed after the edit, as parsing does not verify it.
TEST(UpdateManifest, ParsesAndResolvesRelativeURLs) {
  Key key{EVP_EC_gen("P-256")};
  Published p = publish(key, newBinary);
  ParseResult r = ParseManifest(p.Text(), "http://127.0.0.1:1/upd_test0000001/linux-amd64/manifest?current=2.1.0");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.release.version, "2.2.0");
  EXPECT_EQ(r.release.size, newBinary.size());
  EXPECT_EQ(r.release.url, "http://127.0.0.1:1/upd_test0000001/linux-amd64/dazuzed-2.2.0");

  p.url = "https://cdn.example.org/d/dazuzed";
  r = ParseManifest(p.Text(), "http://127.0.0.1:1/a/manifest");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.release.url, "https://cdn.example.org/d/dazuzed");
}

TEST(UpdateManifest, RejectsMalformedManifests) {
  Key key{EVP_EC_gen("P-256")};
  const Published good = publish(key, newBinary);
  const std::string text = good.Text();
  // Replaces the first occurrence only. With "\n" to "\r\n" that changes just the format line,
  // which is already enough for a refusal. from must occur in the text, or replace throws.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    const char* name;
    std::string text;
  };
  // Copies with one field spoiled each and not signed again: ParseManifest has to refuse them
  // before any signature is checked.
  Published noSize = good, zero = good, huge = good, sig = good, ver = good, sha = good;
  noSize.size = "";
  zero.size = "0";
  // Twenty digits, refused by length before the number is converted.
  huge.size = "99999999999999999999";
  sig.signature = "@@@@";
  ver.version = "2.2";
  sha.sha256 = sha.sha256.substr(0, 63);
  Published upper = good;
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(c));
  const Case cases[] = {
      {"empty", ""},
      {"no final line feed", text.substr(0, text.size() - 1)},
      {"wrong format line", replaced("dazuzed-release 1", "dazuzed-release 2")},
      {"carriage returns", replaced("\n", "\r\n")},
      {"unknown line", text + "mirror https://x/\n"},
      {"duplicate line", text + "version 9.9.9\n"},
      {"missing line", replaced("os linux\n", "")},
      {"empty value", noSize.Text()},
      {"zero size", zero.Text()},
      {"huge size", huge.Text()},
      {"short sha256", sha.Text()},
      {"upper-case sha256", upper.Text()},
      {"bad version", ver.Text()},
      {"signature not base64", sig.Text()},
      {"space in value", replaced("url dazuzed-2.2.0", "url dazuzed 2.2.0")},
      {"blank line", text + "\n"},
  };
  for (const Case& c : cases) {
    ParseResult r = ParseManifest(c.text, "http://127.0.0.1:1/m");
    ASSERT_TRUE(r.err) << c.name;
    // "malformed release manifest" has 26 characters; what follows it differs by case.
    EXPECT_EQ(r.err.Message().substr(0, 26), "malformed release manifest") << c.name;
  }
}

// --- the whole update against a loopback service ------------------------------------------------

TEST_F(UpdateTest, NoNewerReleaseLeavesTheExecutable) {
  // The same version, and an older one: a replayed old manifest must not downgrade.
  for (const char* version : {"2.1.0-dev", "2.1.0-alpha", "2.0.9"}) {
    Published p = publish(key_, newBinary, version);
    TestServer server(serving(p.Text(), std::string(newBinary)));
    Outcome o = run(settingsFor(server));
    // Check reports this as ErrNoUpdateAvailable, but for Run it is a normal outcome with a
    // message of its own.
    EXPECT_FALSE(o.err) << version << ": " << o.err.Message();
    EXPECT_EQ(o.out, "No update available, already at the latest version!\n") << version;
    expectUntouched();
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u) << version;  // the manifest only, nothing downloaded
    EXPECT_EQ(requests[0], "/upd_test0000001/linux-amd64/manifest?current=2.1.0-dev");
  }
}

TEST_F(UpdateTest, NewerReleaseReplacesTheExecutable) {
  Published p = publish(key_, newBinary, "2.1.0");  // the release after the pre-release
  // The default path of serving names 2.2.0, so another version has to give its own or the
  // download gets a 404.
  TestServer server(serving(p.Text(), std::string(newBinary), "/upd_test0000001/linux-amd64/dazuzed-2.1.0"));
  Outcome o = run(settingsFor(server));
  ASSERT_FALSE(o.err) << o.err.Message();
  EXPECT_EQ(o.out, "Updated to new version: 2.1.0!\n");
  EXPECT_EQ(readFile(exe_), newBinary);
  struct stat st;
  ASSERT_EQ(::stat(exe_.c_str(), &st), 0);
  // The mask keeps the permission bits and the set-id and sticky bits but drops the file type;
  // 0751 is what SetUp gave the old file.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  expectNoLeftovers();
}

TEST_F(UpdateTest, ReleaseHostedElsewhereOverHTTPS) {
  // The manifest may name an absolute URL; a plain-http one off loopback is refused unfetched.
  Published p = publish(key_, newBinary);
  // Changed after signing, which the signature does not notice as it does not cover the URL. Check
  // therefore gets past Verify and the refusal comes from CheckURL.
  p.url = "http://downloads.example.org/dazuzed-2.2.0";
  TestServer server(serving(p.Text(), std::string(newBinary)));
  Outcome o = run(settingsFor(server));
  ASSERT_TRUE(o.err);
  EXPECT_NE(o.err.Message().find("only https"), std::string_view::npos) << o.err.Message();
  EXPECT_EQ(o.out, "Update failed: " + o.err.String() + "\n");
  // That one request was for the manifest.
  EXPECT_EQ(server.Requests().size(), 1u);
  expectUntouched();
}

// The release comes from the host the manifest came from, or one the build allows: the same
// loopback server under another name is refused unfetched, and taken once allowed.
TEST_F(UpdateTest, DownloadHostPinnedToTheManifestsHost) {
  Published p = publish(key_, newBinary);
  TestServer server(serving("", std::string(newBinary)));
  const std::string other = "http://localhost:" + server.URL().substr(server.URL().rfind(':') + 1);
  p.url = other + "/upd_test0000001/linux-amd64/dazuzed-2.2.0";
  // Two servers: this one has only the manifest and the other only the binary, so a request at the
  // other one is a download.
  TestServer manifest(serving(p.Text(), ""));
  Settings s = settingsFor(manifest);
  Outcome o = run(s);
  ASSERT_TRUE(o.err);
  EXPECT_EQ(o.err.Message(), "the release's download host localhost is neither the manifest's host "
                             "127.0.0.1 nor an allowed download host");
  EXPECT_TRUE(server.Requests().empty());
  expectUntouched();

  // Upper case on purpose: host names are compared without regard to case.
  s.downloadHosts = "example.org,LOCALHOST";
  o = run(s);
  ASSERT_FALSE(o.err) << o.err.Message();
  EXPECT_EQ(readFile(exe_), newBinary);
  // One request in total, so the refused run above made none.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A temporary file that an update killed outright left beside the executable is removed by the
// next update once it is stale; a fresh one, which another update may still be writing, stays.
TEST_F(UpdateTest, StaleTemporaryFileOfAKilledUpdateIsRemoved) {
  // The names differ in one respect each: fresh matches the executable's name but is new, and
  // unrelated is as old as stale but belongs to another name.
  const fs::path stale = dir_ / ".dazuzed.update-AbC123", fresh = dir_ / ".dazuzed.update-XyZ789";
  const fs::path unrelated = dir_ / ".other.update-AbC123";
  for (const fs::path& f : {stale, fresh, unrelated}) std::ofstream(f) << "partial";
  // Access and modification time, both two hours back.
  const struct timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, unrelated.c_str(), old, 0), 0);
  Published p = publish(key_, newBinary);
  TestServer server(serving(p.Text(), std::string(newBinary)));
  Outcome o = run(settingsFor(server));
  ASSERT_FALSE(o.err) << o.err.Message();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(unrelated));
}

// A server that sends a little and then stalls (fast enough never to trip the low-speed limit
// of a real trickle would take minutes) is given up at the download's overall deadline.
TEST_F(UpdateTest, DownloadHasAnOverallDeadline) {
  Options defaults;
  EXPECT_EQ(defaults.manifestTimeoutSeconds, 60);
  EXPECT_EQ(defaults.downloadTimeoutSeconds, 600);

  Published p = publish(key_, newBinary);
  TestServer server([manifest = p.Text()](const std::string& path) -> Response {
    if (path == "/upd_test0000001/linux-amd64/manifest") return {200, manifest};
    Response r{200, std::string(newBinary)};
    // Announces 34 bytes and sends 4, so the client waits for 30 that do not come.
    r.sendOnly = 4;
    r.stallMs = 20000;
    return r;
  });
  const Settings s = settingsFor(server);
  // Calls Check and Apply directly instead of Run, so that the deadline can be cut from 600
  // seconds to 1.
  Options opts;
  ASSERT_FALSE(opts.SetPublicKeyPEM(s.publicKeyPEM));
  opts.targetPath = exe_;
  opts.currentVersion = std::string(running);
  opts.os = "linux";
  opts.arch = "amd64";
  opts.downloadTimeoutSeconds = 1;
  CheckResult c = Check(testApp, s.baseURL, opts);
  ASSERT_FALSE(c.err) << c.err.Message();
  const auto start = std::chrono::steady_clock::now();
  const Error err = Apply(c.release, opts);
  EXPECT_TRUE(err);
  // The server holds the connection for 20 seconds, so ending within 10 shows that the client gave
  // up first.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  expectUntouched();
}

TEST_F(UpdateTest, RefusedReleasesLeaveTheExecutable) {
  Key other{EVP_EC_gen("P-256")};
  const std::string binary(newBinary);
  const std::string binaryPath = "/upd_test0000001/linux-amd64/dazuzed-2.2.0";
  const std::string manifestPath = "/upd_test0000001/linux-amd64/manifest";

  struct Case {
    const char* name;
    // Called only when the case's turn comes, so each release is signed just before it is served.
    std::function<TestServer::Handler()> server;
    bool failsCheck;     // "Update failed:" on the output; otherwise applying fails silently
    Error want;          // a fixed error, or null to check only the message
    const char* substr;  // part of the message, when want is null
  };
  // The edit runs after publish has signed, so changing a signed field breaks the signature unless
  // the edit calls resign. served is what the download returns, whatever the manifest says.
  auto withManifest = [&](std::function<void(Published&)> edit, std::string served) {
    return [=, this] {
      Published p = publish(key_, binary);
      edit(p);
      return serving(p.Text(), served);
    };
  };
  auto resign = [&](Published& p) { p.signature = key_.Sign(p.Statement()); };
  std::string tampered = binary;
  // Flips one bit, 'e' to 'd', and keeps the length, so only the digest can tell the difference.
  tampered[3] ^= 1;
  // A body shorter than signed is a complete transfer and fails on the size check at the end, and
  // one that is longer stops in the write callback. Both give ErrChecksumMismatch.
  const Case cases[] = {
      {"tampered binary", withManifest([](Published&) {}, tampered), false, ErrChecksumMismatch, ""},
      {"tampered binary with its checksum in an unsigned manifest",
       withManifest([&](Published& p) { p.sha256 = sha256Hex(tampered); }, tampered), true,
       ErrBadSignature, ""},
      {"signed by another key",
       withManifest([&](Published& p) { p.signature = other.Sign(p.Statement()); }, binary), true,
       ErrBadSignature, ""},
      {"version raised after signing",
       withManifest([](Published& p) { p.version = "9.0.0"; p.url = "dazuzed-2.2.0"; }, binary),
       true, ErrBadSignature, ""},
      {"signed checksum that the binary does not match",
       withManifest([&](Published& p) { p.sha256 = sha256Hex("something else"); resign(p); }, binary),
       false, ErrChecksumMismatch, ""},
      {"shorter than signed",
       withManifest([](Published&) {}, binary.substr(0, binary.size() - 1)), false,
       ErrChecksumMismatch, ""},
      {"longer than signed", withManifest([](Published&) {}, binary + "x"), false,
       ErrChecksumMismatch, ""},
      {"truncated download",
       [=, this] {
         Published p = publish(key_, binary);
         return TestServer::Handler([=](const std::string& path) -> Response {
           if (path == manifestPath) return {200, p.Text()};
           // Sends 5 bytes of the announced 34, so here libcurl itself reports the failure and the
           // message is "cannot fetch", not a checksum error.
           return {200, binary, 5};
         });
       },
       false, {}, "cannot fetch"},
      {"server error on the manifest",
       [] { return TestServer::Handler([](const std::string&) { return Response{500, "oops"}; }); },
       true, {}, "HTTP 500"},
      {"binary missing",
       [=, this] {
         Published p = publish(key_, binary);
         return TestServer::Handler([=](const std::string& path) -> Response {
           if (path == manifestPath) return {200, p.Text()};
           return {404, "gone"};
         });
       },
       false, {}, "HTTP 404"},
      {"redirect to plain http",
       [] {
         return TestServer::Handler([](const std::string&) {
           // Redirects may lead only to https, so libcurl stops here without contacting the named
           // host.
           return Response{302, "", std::string::npos, "http://update.example.org/manifest"};
         });
       },
       true, {}, "cannot fetch"},
      {"binary redirected to plain http",
       [=, this] {
         Published p = publish(key_, binary);
         return TestServer::Handler([=](const std::string& path) -> Response {
           if (path == manifestPath) return {200, p.Text()};
           // Even loopback is refused as the target of a redirect over plain http, although it is
           // allowed as a starting URL.
           return {301, "", std::string::npos, "http://127.0.0.1:1/dazuzed"};
         });
       },
       false, {}, "cannot fetch"},
      {"malformed manifest", [] { return serving("<html>hello</html>\n", ""); }, true, {},
       "malformed release manifest"},
      {"manifest for another platform",
       withManifest([&](Published& p) { p.arch = "arm64"; resign(p); }, binary), true, {},
       "not upd_test0000001 on linux-amd64"},
      {"manifest for another application",
       withManifest([&](Published& p) { p.app = "upd_test0000002"; resign(p); }, binary), true, {},
       "not upd_test0000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(c.server());
    Outcome o = run(settingsFor(server));
    ASSERT_TRUE(o.err);
    if (c.want) EXPECT_EQ(o.err, c.want) << o.err.Message();
    else EXPECT_NE(o.err.Message().find(c.substr), std::string_view::npos) << o.err.Message();
    // When the check succeeds and applying fails, the error is only returned and nothing is
    // printed.
    EXPECT_EQ(o.out, c.failsCheck ? "Update failed: " + o.err.String() + "\n" : "");
    expectUntouched();
  }
}

// Global because a signal handler is a plain function and cannot capture anything; atomic because
// the handler may run in the middle of other code.
std::atomic<int> interrupts{0};
void countInterrupt(int) { interrupts++; }

// Ctrl-C during a stalled download: the transfer stops, the temporary file goes, and only then
// does the signal take effect (here a handler that counts it).
TEST_F(UpdateTest, InterruptedDownloadLeavesNothingBehind) {
  struct sigaction count {}, old {};
  count.sa_handler = countInterrupt;
  sigemptyset(&count.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &count, &old), 0);
  interrupts = 0;
  // The signal has to go to the thread that runs the update, where DeferredSignals blocks it. Sent
  // to the whole process, it could be delivered to the server thread, which does not block it.
  pthread_t client = pthread_self();
  Published p = publish(key_, newBinary);
  TestServer server([&, manifest = p.Text()](const std::string& path) -> Response {
    if (path == "/upd_test0000001/linux-amd64/manifest") return {200, manifest};
    // The request for the binary arrives only once the download is running, so the signal is
    // already held back at this point.
    pthread_kill(client, SIGINT);
    return {200, std::string(newBinary), 4, "", 10000};
  });
  auto start = std::chrono::steady_clock::now();
  Outcome o = run(settingsFor(server));
  auto took = std::chrono::steady_clock::now() - start;
  // Restoring the signal mask delivers the pending signal before run returns, so the count is
  // final here. It is read before the old handler is put back.
  int seen = interrupts.load();
  ::sigaction(SIGINT, &old, nullptr);
  EXPECT_EQ(o.err, ErrInterrupted) << o.err.Message();
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(seen, 1);
  // Less than the server's 10-second stall. The progress callback runs about once a second even
  // when no data comes, and sees the pending signal.
  EXPECT_LT(took, std::chrono::seconds(5));
  expectUntouched();
}

TEST_F(UpdateTest, UnreachableServer) {
  // A port that was just free: nothing listens there.
  std::string url;
  {
    // The server is destroyed at the end of this block, which closes its socket and frees the
    // port.
    TestServer gone([](const std::string&) { return Response{}; });
    url = gone.URL();
  }
  // Filled in by hand, as settingsFor needs a server that still exists.
  base_ = url;
  pem_ = key_.PublicPEM();
  Outcome o = run(Settings{pem_, testApp, base_, running, "linux", "amd64"});
  ASSERT_TRUE(o.err);
  EXPECT_NE(o.err.Message().find("cannot fetch"), std::string_view::npos) << o.err.Message();
  EXPECT_EQ(o.out, "Update failed: " + o.err.String() + "\n");
  expectUntouched();
}

TEST_F(UpdateTest, BadPublicKeyStopsBeforeAnyRequest) {
  Published p = publish(key_, newBinary);
  TestServer server(serving(p.Text(), std::string(newBinary)));
  Settings s = settingsFor(server);
  s.publicKeyPEM = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
  Outcome o = run(s);
  EXPECT_EQ(o.err, ErrBadPublicKey);
  // Unlike a failed check, a refused key prints nothing; the caller gets only the error.
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(server.Requests().empty());
  expectUntouched();
}

// Needs no server: Check refuses the manifest URL before it starts a transfer.
TEST_F(UpdateTest, PlainHTTPServiceOffLoopbackIsRefused) {
  pem_ = key_.PublicPEM();
  Outcome o = run(Settings{pem_, testApp, "http://update.example.org", running, "linux", "amd64"});
  ASSERT_TRUE(o.err);
  EXPECT_NE(o.err.Message().find("only https"), std::string_view::npos) << o.err.Message();
  EXPECT_EQ(o.out, "Update failed: " + o.err.String() + "\n");
  expectUntouched();
}

// The release tool and the client agree: a release made by scripts/release installs.
TEST_F(UpdateTest, ReleaseToolPublishesWhatTheClientInstalls) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl tool";
  // Beside the fixture's directory, not in it, because expectNoLeftovers accepts nothing but the
  // executable there.
  fs::path work = dir_.string() + "-release";
  fs::create_directory(work);
  std::string tool = std::string(DAZUZED_SOURCE_DIR) + "/scripts/release";
  std::ofstream(work / "new", std::ios::binary) << newBinary;
  // The single quotes keep the shell from splitting paths that contain spaces. Signing runs only
  // if making the keys succeeded, and rc covers both.
  std::string cmd = "'" + tool + "' keygen '" + (work / "key.pem").string() + "' '" +
                    (work / "pub.pem").string() + "' && '" + tool +
                    "' sign --key '" + (work / "key.pem").string() +
                    "' --app upd_test0000001 --version 2.3.0-beta.2 --os linux --arch amd64 '" +
                    (work / "new").string() + "' '" + (work / "out").string() + "' >/dev/null";
  int rc = std::system(cmd.c_str());
  std::string pub = readFile(work / "pub.pem");
  fs::path served = work / "out";
  TestServer server([served](const std::string& path) -> Response {
    // The leading slash has to go: joining an absolute path would discard served and look in the
    // root directory.
    fs::path file = served / path.substr(1);
    if (path.find("..") != std::string::npos || !fs::is_regular_file(file)) return {404, ""};
    return {200, readFile(file)};
  });
  std::string base = server.URL();
  Outcome o;
  if (rc == 0) o = run(Settings{pub, testApp, base, running, "linux", "amd64"});
  std::error_code ec;
  // Removed before the assertions, as a failed ASSERT leaves the test at once and TearDown does
  // not know this directory.
  fs::remove_all(work, ec);
  ASSERT_EQ(rc, 0);
  ASSERT_FALSE(o.err) << o.err.Message();
  EXPECT_EQ(o.out, "Updated to new version: 2.3.0-beta.2!\n");
  EXPECT_EQ(readFile(exe_), newBinary);
  expectNoLeftovers();
}

}  // namespace
}  // namespace dazuzed::cmd::update

namespace dazuzed::cmd::update {
namespace {

// The tool itself: --update wins over --list, and a failed check shows on both streams with
// status 1. A proxy that refuses connections keeps the built-in service out of reach.
TEST_F(UpdateTest, ToolRunsOnlyTheUpdate) {
  std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
  // The NO_PROXY and ALL_PROXY variables are cleared so that the caller's environment cannot
  // bypass the refusing proxy. A tool that hangs is ended after 60 seconds, and timeout then exits
  // with 124, not 1.
  std::string cmd =
      "env -u NO_PROXY -u no_proxy -u ALL_PROXY -u all_proxy HTTPS_PROXY=http://127.0.0.1:1 "
      "https_proxy=http://127.0.0.1:1 timeout 60 '" DAZUZED_BINARY "' --update --list >'" +
      out + "' 2>'" + err + "'";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string stdoutText = readFile(out), stderrText = readFile(err);
  const std::string prefix = "Update failed: ";
  ASSERT_EQ(stdoutText.substr(0, prefix.size()), prefix) << stdoutText;
  EXPECT_EQ(stdoutText.find("text/css"), std::string::npos);
  std::string message = stdoutText.substr(prefix.size());
  // message still has its final line feed, so this compares the whole of the error stream.
  EXPECT_EQ(stderrText, "ERROR: " + message);
  // The address in the message shows that the tool got as far as the built-in service and did not
  // fail earlier.
  EXPECT_NE(message.find(std::string(BuiltinSettings().baseURL)), std::string::npos) << message;
}

}  // namespace
}  // namespace dazuzed::cmd::update
