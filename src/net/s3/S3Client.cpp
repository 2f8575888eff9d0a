// The S3 client: requests on one libcurl handle, signed, retried and checked.

#include "net/s3/S3Client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace qb {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Limit for reply bodies kept in memory. PerformOnce uses it unless a request sets its own
// SinkLimit, as GetToFile does.
constexpr std::int64_t kMaxReplyBody = 64 << 20;  // listings and error texts
// Ceiling for the doubling retry pause in Perform.
constexpr std::int32_t kMaxRetryPauseMs = 30000;
// Most parts one multipart upload may have; both multipart paths raise the part size to stay
// within it.
constexpr std::int32_t kMaxParts = 10000;

void GlobalInit() {
    static std::once_flag once;
    // call_once runs the library-wide curl setup once per process, however many clients are built
    // and on whatever threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string AmzDateNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    // The form YYYYMMDDTHHMMSSZ in UTC, which is the x-amz-date value and the signing time.
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Decoding is a single pass, so "&amp;lt;" becomes "&lt;", not "<". A '&' without a ';' within ten
// characters is kept as it is, and unknown names are copied unchanged with their '&' and ';'.
std::string DecodeEntities(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        if (semi == std::string::npos || semi - i > 10) {
            out += text[i];
            continue;
        }
        const std::string name = text.substr(i + 1, semi - i - 1);
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            // Only a lowercase 'x' selects hex. strtoul stops at the first character that is not a
            // digit, and text with no digits gives 0.
            const unsigned long code = name[1] == 'x' ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                                      : std::strtoul(name.c_str() + 1, nullptr, 10);
            // UTF-8 of the character.
            if (code < 0x80) {
                out += char(code);
            } else if (code < 0x800) {
                // Example: "&#233;" gives 233, which is below 0x800, so two bytes are written:
                // 0xC3 and 0xA9.
                out += char(0xC0 | (code >> 6));
                out += char(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                out += char(0xE0 | (code >> 12));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            } else {
                out += char(0xF0 | (code >> 18));
                out += char(0x80 | ((code >> 12) & 0x3F));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            }
        } else {
            out += text.substr(i, semi - i + 1);
        }
        i = semi;
    }
    return out;
}

// The bytes of a %XY-encoded key of a listing asked for with encoding-type=url.
std::string UrlDecode(const std::string& text) {
    // Example: "a%2Fb+c" gives "a/b c". A '%' without two hex digits after it is kept as it is.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
            std::isxdigit((unsigned char)text[i + 2])) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsLoopbackHost(const std::string& host) {
    in_addr v4{};
    // Only numeric addresses are recognized: any 127.x.x.x, and ::1 for IPv6. A host name such as
    // localhost is not treated as loopback.
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// A non-empty Problem means the endpoint is unusable. A Port of 0 means none was given, and the
// Host header then carries none.
struct ParsedEndpoint {
    std::string Scheme, Host;
    std::int32_t Port = 0;
    std::string Problem;
};

ParsedEndpoint ParseEndpoint(const std::string& endpoint) {
    ParsedEndpoint out;
    const std::size_t colon = endpoint.find("://");
    if (endpoint.empty()) {
        out.Problem = "No S3 endpoint is set.";
        return out;
    }
    if (colon == std::string::npos) {
        out.Problem = "The S3 endpoint \"" + endpoint + "\" must begin with https://.";
        return out;
    }
    out.Scheme = Lower(endpoint.substr(0, colon));
    std::string rest = endpoint.substr(colon + 3);
    if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
        if (rest.find_first_not_of('/', slash) != std::string::npos) {
            out.Problem = "The S3 endpoint \"" + endpoint + "\" must not name a path.";
            return out;
        }
        rest.resize(slash);
    }
    if (rest.find('@') != std::string::npos || rest.find('?') != std::string::npos ||
        rest.find('#') != std::string::npos) {
        out.Problem = "The S3 endpoint \"" + endpoint + "\" must be a plain address.";
        return out;
    }
    std::string port;
    // Brackets enclose an IPv6 host, whose own colons must not be mistaken for the port separator.
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            out.Problem = "The S3 endpoint \"" + endpoint + "\" is not a valid address.";
            return out;
        }
        out.Host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
    } else if (const std::size_t p = rest.rfind(':'); p != std::string::npos) {
        out.Host = rest.substr(0, p);
        port = rest.substr(p + 1);
    } else {
        out.Host = rest;
    }
    if (out.Host.empty() || out.Host.find_first_of(" \t\r\n") != std::string::npos) {
        out.Problem = "The S3 endpoint \"" + endpoint + "\" names no host.";
        return out;
    }
    if (!port.empty()) {
        // The length test comes before stoi, so very long digit strings are refused instead of
        // making stoi throw.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(port) < 1 || std::stoi(port) > 65535) {
            out.Problem = "The S3 endpoint \"" + endpoint + "\" has an invalid port.";
            return out;
        }
        out.Port = std::stoi(port);
    }
    if (out.Scheme == "https") return out;
    if (out.Scheme == "http") {
        // Plain http is accepted only toward a numeric loopback address; any other host gets the
        // refusal below.
        if (IsLoopbackHost(out.Host)) return out;
        out.Problem = "Refused the S3 endpoint \"" + endpoint +
                      "\": plain http would send the data and the request signatures unencrypted. "
                      "Use https:// (plain http is allowed on a loopback address only).";
        return out;
    }
    out.Problem = "The S3 endpoint \"" + endpoint + "\" must begin with https://.";
    return out;
}

// Reads the body of an upload: a range of a file, or bytes in memory.
struct UploadSource {
    int Fd = -1;
    std::int64_t Offset = 0, Length = 0, Done = 0;
    const std::string* Bytes = nullptr;
    S3ClientEvents* Events = nullptr;
    bool Aborted = false;
    int ReadErrno = 0;
};

// The curl read callback fills at most size * count bytes, and never more than is left of Length.
// A return of 0 ends the body. pread leaves the descriptor's position alone, so each call reads at
// Offset + Done.
size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<UploadSource*>(user);
    const std::int64_t want =
        std::min<std::int64_t>(std::int64_t(size * count), source->Length - source->Done);
    if (want <= 0) return 0;
    ssize_t got = 0;
    if (source->Bytes) {
        std::memcpy(buffer, source->Bytes->data() + source->Done, size_t(want));
        got = want;
    } else {
        got = ::pread(source->Fd, buffer, size_t(want), source->Offset + source->Done);
        if (got <= 0) {
            // The file shrank or failed under the upload: never send a short object.
            source->ReadErrno = got < 0 ? errno : EIO;
            return CURL_READFUNC_ABORT;
        }
    }
    source->Done += got;
    // The events may stop the transfer; Aborted lets PerformOnce report a stop rather than a
    // network failure.
    if (source->Events && !source->Events->TransferProgress(source->Done)) {
        source->Aborted = true;
        return CURL_READFUNC_ABORT;
    }
    return size_t(got);
}

// Hex SHA-256 (and, optionally, the raw MD5) of a range of a file, read in blocks.
bool HashRange(int fd, std::int64_t offset, std::int64_t length, std::string& sha256Hex,
               std::string& error) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    std::int64_t done = 0;
    while (done < length) {
        const ssize_t got =
            ::pread(fd, buffer.data(),
                    size_t(std::min<std::int64_t>(std::int64_t(buffer.size()), length - done)),
                    offset + done);
        if (got <= 0) {
            error = got < 0 ? std::strerror(errno) : "the file is shorter than it was";
            EVP_MD_CTX_free(ctx);
            return false;
        }
        EVP_DigestUpdate(ctx, buffer.data(), size_t(got));
        done += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx, digest, &size);
    EVP_MD_CTX_free(ctx);
    sha256Hex = HexOf({reinterpret_cast<const char*>(digest), size});
    return true;
}

}  // namespace

// ---- the request and its reply ----

struct S3Client::Request {
    // A Request is passed by reference through every attempt, so a PayloadHash computed on the
    // first attempt is reused by retries. BodyLength -1 means no length has been set. A non-empty
    // SinkFile sends a success body to that file; a negative SinkLimit means no limit.
    std::string Method = "GET";
    std::string Path;  // encoded
    Pairs Query;
    Pairs Headers;
    // The body: none, bytes in memory, or a range of a file.
    std::string BodyBytes;
    std::string BodyFile;
    std::int64_t BodyOffset = 0, BodyLength = -1;
    std::string PayloadHash;
    // The reply's body: into memory (bounded), or into a file.
    std::string SinkFile;
    std::int64_t SinkLimit = kMaxReplyBody;
};

struct S3Client::Reply {
    long Status = 0;
    std::string Body;
    Pairs Headers;  // names lower case
    // Names are stored in lower case, so the name asked for must be lower case too; the first
    // match is returned, and an absent header gives an empty string.
    std::string Header(const std::string& name) const {
        for (const auto& [n, v] : Headers)
            if (n == name) return v;
        return {};
    }
};

namespace {

// One Sink per attempt. Fd >= 0 means the body goes to the file, otherwise it goes into
// Reply->Body. A Limit below 0 means unbounded. The three flags tell PerformOnce why curl stopped.
struct Sink {
    S3Client::Reply* Reply;
    int Fd = -1;
    std::int64_t Written = 0, Limit = -1;
    bool TooLarge = false, WriteFailed = false, Aborted = false;
    S3ClientEvents* Events = nullptr;
};

// The curl write callback. Returning a count other than the one given makes curl end the transfer
// with an error, which is how the limit, a write failure and a stop all end it. The limit is
// checked before anything is stored, so no byte beyond it is kept.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink->Limit >= 0 && sink->Written + std::int64_t(bytes) > sink->Limit) {
        sink->TooLarge = true;
        return 0;
    }
    // Error replies always go to memory; only a success streams into the file.
    long status = 0;
    (void)status;
    if (sink->Fd >= 0) {
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::write(sink->Fd, data + done, bytes - done);
            if (n <= 0) {
                sink->WriteFailed = true;
                return 0;
            }
            done += size_t(n);
        }
    } else {
        sink->Reply->Body.append(data, bytes);
    }
    sink->Written += std::int64_t(bytes);
    // Progress is reported only while streaming into a file, so listings and error texts kept in
    // memory report none.
    if (sink->Fd >= 0 && sink->Events && !sink->Events->TransferProgress(sink->Written)) {
        sink->Aborted = true;
        return 0;
    }
    return bytes;
}

// The curl header callback, called once per header line. A status line clears the headers gathered
// so far, so only the final reply's headers remain, for example after a 100 reply. Lines without
// ':', such as the status line and the blank end line, add nothing.
size_t WriteHeader(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<S3Client::Reply*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) reply->Headers.clear();  // a new reply (after 100)
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() &&
               (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        value.erase(0, value.find_first_not_of(' '));
        // The name is lowered for Reply::Header. The value loses trailing CR, LF and spaces and
        // its leading spaces.
        reply->Headers.emplace_back(Lower(line.substr(0, colon)), value);
    }
    return size * count;
}

}  // namespace

std::string S3EndpointProblem(const std::string& endpoint) {
    // Empty when the endpoint is acceptable; otherwise the same message a request would fail with.
    return ParseEndpoint(endpoint).Problem;
}

// Finds the first <tag> at or after `from` and the first closing tag after it. Tags with
// attributes are not found, and nested tags of the same name are not matched. *end gets the offset
// past the closing tag, or npos when none is found. Example: XmlText("<a><b>x&amp;y</b></a>", "b")
// gives "x&y".
std::string XmlText(const std::string& xml, const std::string& tag, std::size_t from,
                    std::size_t* end) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const std::size_t begin = xml.find(open, from);
    if (begin == std::string::npos) {
        if (end) *end = std::string::npos;
        return {};
    }
    const std::size_t stop = xml.find(close, begin + open.size());
    if (stop == std::string::npos) {
        if (end) *end = std::string::npos;
        return {};
    }
    if (end) *end = stop + close.size();
    return DecodeEntities(xml.substr(begin + open.size(), stop - begin - open.size()));
}

S3Client::S3Client(S3Settings settings, S3ClientEvents* events)
    : settings_(std::move(settings)), events_(events) {
    GlobalInit();
    const ParsedEndpoint endpoint = ParseEndpoint(settings_.Endpoint);
    // An endpoint problem is kept in error_ but still builds the client; PerformOnce parses the
    // endpoint again and fails each request with the same message.
    error_ = endpoint.Problem;
    scheme_ = endpoint.Scheme;
    host_ = endpoint.Host;
    port_ = endpoint.Port;
    const std::string bracketed = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    // A bucket cannot be a part of an address given as a number.
    in6_addr numeric{};
    // A bucket name can't be prefixed to a numeric address, so path style is forced for IPv4 and
    // IPv6 hosts whatever the settings say.
    if (inet_pton(AF_INET, host_.c_str(), &numeric) == 1 ||
        inet_pton(AF_INET6, host_.c_str(), &numeric) == 1)
        settings_.PathStyle = true;
    // Example: bucket "data" on host "s3.local" with port 9000 gives "data.s3.local:9000" in
    // virtual-host style and "s3.local:9000" in path style. The URL is built from this same value,
    // so the signed host matches the one curl sends.
    hostHeader_ = settings_.PathStyle ? bracketed : settings_.Bucket + "." + bracketed;
    if (port_ > 0) hostHeader_ += ":" + std::to_string(port_);
    if (settings_.Region.empty()) settings_.Region = "us-east-1";
    // Parts below 5 MiB are raised to 5 MiB.
    settings_.PartSize = std::max<std::int64_t>(settings_.PartSize, 5 << 20);
    // A null handle is not an error here; PerformOnce reports it on the first request.
    curl_ = curl_easy_init();
}

S3Client::~S3Client() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

void S3Client::Fail(const std::string& text) {
    error_ = text;
}

std::string S3Client::ObjectPath(const std::string& key) const {
    // In path style the bucket leads the path; otherwise it is in the host name. The same path is
    // used in the URL and in the signature.
    const std::string encoded = UriEncode(key, true);
    return settings_.PathStyle ? "/" + UriEncode(settings_.Bucket, false) + "/" + encoded
                               : "/" + encoded;
}

bool S3ClientEvents::Retrying(const std::string&, std::int32_t pauseMs) {
    // Without its own answer, a Retrying event just waits the pause and always lets the retry go
    // ahead.
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    return true;
}

bool S3Client::Perform(Request& request, Reply& reply) {
    // A negative first pause becomes 0, and 0 stays 0 through the doubling.
    std::int32_t pause = std::max(settings_.FirstRetryPauseMs, 0);
    for (std::int32_t attempt = 0;; ++attempt) {
        bool retryable = false;
        if (PerformOnce(request, reply, retryable)) return true;
        // At most Retries + 1 attempts are made, and only errors PerformOnce marks as retryable
        // are retried. Example: a first pause of 1000 and 3 retries wait 1000, 2000 and 4000 ms.
        if (!retryable || attempt >= settings_.Retries) return false;
        if (events_) {
            if (!events_->Retrying(error_, pause)) return false;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
        pause = std::min(pause * 2, kMaxRetryPauseMs);
    }
}

// Each attempt starts from an empty reply, code_ and status_, so they always describe the last
// attempt. The checks on endpoint, bucket, credentials and handle come before any file is opened
// or byte is sent.
bool S3Client::PerformOnce(Request& request, Reply& reply, bool& retryable) {
    retryable = false;
    reply = Reply{};
    code_.clear();
    status_ = 0;
    const ParsedEndpoint endpoint = ParseEndpoint(settings_.Endpoint);
    if (!endpoint.Problem.empty()) {
        Fail(endpoint.Problem);
        return false;
    }
    if (settings_.Bucket.empty()) {
        Fail("No S3 bucket is set.");
        return false;
    }
    if (!settings_.Credentials.Complete()) {
        Fail("No S3 access key and secret key are set.");
        return false;
    }
    if (!curl_) {
        Fail("The HTTP library could not be started.");
        return false;
    }
    CURL* curl = static_cast<CURL*>(curl_);
    // Reset clears the options of the previous request, so callbacks, methods and bodies never
    // carry over on the reused handle.
    curl_easy_reset(curl);

    // The body's source and its hash.
    UploadSource source;
    source.Events = events_;
    int bodyFd = -1;
    // The body file is closed on every return from here on.
    struct FdCloser {
        int& fd;
        ~FdCloser() {
            if (fd >= 0) ::close(fd);
        }
    } closeBody{bodyFd};
    if (!request.BodyFile.empty()) {
        bodyFd = ::open(request.BodyFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (bodyFd < 0) {
            Fail("Can't read \"" + request.BodyFile + "\": " + std::strerror(errno));
            return false;
        }
        source.Fd = bodyFd;
        source.Offset = request.BodyOffset;
        source.Length = request.BodyLength;
        // The hash is computed only when none is set, so retries of the same request reuse it, and
        // callers may supply one.
        if (request.PayloadHash.empty()) {
            std::string why;
            if (!HashRange(bodyFd, request.BodyOffset, request.BodyLength, request.PayloadHash,
                           why)) {
                Fail("Can't read \"" + request.BodyFile + "\": " + why);
                return false;
            }
        }
    } else {
        source.Bytes = &request.BodyBytes;
        source.Length = std::int64_t(request.BodyBytes.size());
        if (request.PayloadHash.empty()) request.PayloadHash = Sha256Hex(request.BodyBytes);
    }

    // A fresh date on each attempt means each retry is signed anew.
    const std::string amzDate = AmzDateNow();
    SignedRequest signedRequest;
    signedRequest.Method = request.Method;
    signedRequest.Path = request.Path;
    signedRequest.Query = request.Query;
    signedRequest.Headers = request.Headers;
    // host, x-amz-date, x-amz-content-sha256 and any session token are added to the signed
    // headers, so every header the signature covers is also sent.
    signedRequest.Headers.emplace_back("host", hostHeader_);
    signedRequest.Headers.emplace_back("x-amz-date", amzDate);
    signedRequest.Headers.emplace_back("x-amz-content-sha256", request.PayloadHash);
    if (!settings_.Credentials.SessionToken.empty())
        signedRequest.Headers.emplace_back("x-amz-security-token",
                                           settings_.Credentials.SessionToken);
    signedRequest.PayloadHash = request.PayloadHash;
    const std::string authorization = SignatureV4Authorization(signedRequest, settings_.Credentials,
                                                               amzDate, settings_.Region, "s3");

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : signedRequest.Headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    headers = curl_slist_append(headers, ("Authorization: " + authorization).c_str());
    // An empty value removes the header curl would add itself: Expect stops curl from waiting for
    // a 100 reply before the body, and Content-Type drops its default type for POST bodies.
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Content-Type:");
    // The list is freed on every return; it is taken after the last append, so the pointer is the
    // complete list.
    struct ListFree {
        curl_slist* list;
        ~ListFree() { curl_slist_free_all(list); }
    } freeHeaders{headers};

    std::string url = scheme_ + "://" + hostHeader_ + request.Path;
    // The query string is built with CanonicalQuery, the same function the signing uses, so the
    // sent query matches the signed one.
    if (!request.Query.empty()) url += "?" + CanonicalQuery(request.Query);

    Sink sink;
    sink.Reply = &reply;
    sink.Limit = request.SinkLimit;
    sink.Events = events_;

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed; a 3xx reply counts as a failure and is not retried.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(std::max(settings_.TimeoutSeconds, 1)));
    // A transfer that moves nothing for the timeout is broken.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max(settings_.TimeoutSeconds, 1)));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (request.Method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.Method == "PUT" || request.Method == "POST") {
        // The upload option makes curl send PUT with the read callback. For POST the method name
        // is replaced while the body still comes from ReadBody, with its length known in advance.
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &source);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(source.Length));
        if (request.Method == "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
    } else if (request.Method != "GET") {
        // Any other method, such as DELETE, is sent without a body.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    }

    // The success body of a download goes to a file in the same folder, renamed at the end.
    std::string partial;
    if (!request.SinkFile.empty()) {
        // Example: "/x/a.bin" is written as "/x/a.bin.part". O_TRUNC drops any leftover from an
        // earlier attempt, and 0600 keeps the file private to its owner.
        partial = request.SinkFile + ".part";
        sink.Fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (sink.Fd < 0) {
            Fail("Can't write \"" + partial + "\": " + std::strerror(errno));
            return false;
        }
    }
    const CURLcode result = curl_easy_perform(curl);
    // Status stays 0 when no reply arrived, for example when the host can't be reached.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
    status_ = reply.Status;
    bool fileOk = true;
    if (sink.Fd >= 0) {
        // Both fsync and close must succeed for the file to count as written.
        fileOk = ::fsync(sink.Fd) == 0;
        fileOk = ::close(sink.Fd) == 0 && fileOk;
        sink.Fd = -1;
    }
    const bool success = result == CURLE_OK && reply.Status >= 200 && reply.Status < 300;
    if (!partial.empty()) {
        // Only a successful, fully written body takes the final name; any other outcome leaves the
        // target untouched.
        if (success && fileOk && !sink.WriteFailed) {
            if (::rename(partial.c_str(), request.SinkFile.c_str()) != 0) {
                Fail("Can't write \"" + request.SinkFile + "\": " + std::strerror(errno));
                ::unlink(partial.c_str());
                return false;
            }
        } else {
            // An error reply was written to the file: read it back for its message.
            if (result == CURLE_OK && reply.Body.empty()) {
                if (FILE* f = std::fopen(partial.c_str(), "rb")) {
                    char buffer[4096];
                    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
                    reply.Body.assign(buffer, n);
                    std::fclose(f);
                }
            }
            ::unlink(partial.c_str());
        }
    }
    // The order fixes which cause is reported when several apply: a stop first, then a local read
    // error, the size limit, a local write failure, and the network last. Only the network failure
    // is retryable.
    if (source.Aborted || sink.Aborted) {
        Fail("The transfer was stopped.");
        return false;
    }
    if (source.ReadErrno) {
        Fail("Can't read \"" + request.BodyFile + "\": " + std::strerror(source.ReadErrno));
        return false;
    }
    if (sink.TooLarge) {
        Fail("The object is larger than allowed here (" + std::to_string(sink.Limit) +
             " bytes); nothing was kept.");
        return false;
    }
    if (sink.WriteFailed || !fileOk) {
        Fail("Can't write \"" + request.SinkFile + "\": " + std::strerror(errno));
        return false;
    }
    if (result != CURLE_OK) {
        Fail(std::string("The S3 server at ") + host_ +
             " could not be reached: " + curl_easy_strerror(result));
        retryable = true;
        return false;
    }
    if (success) {
        // CompleteMultipartUpload and CopyObject may fail inside a 200 reply.
        if (request.Method != "GET" && reply.Body.find("<Error>") != std::string::npos) {
            code_ = XmlText(reply.Body, "Code");
            Fail("The S3 server refused: " + code_ + " " + XmlText(reply.Body, "Message"));
            retryable = code_ == "InternalError" || code_ == "SlowDown";
            return false;
        }
        return true;
    }
    // Code and Message come from the S3 error XML when the body has one; otherwise only the status
    // is reported.
    code_ = XmlText(reply.Body, "Code");
    std::string message = XmlText(reply.Body, "Message");
    std::string text = "The S3 server answered " + std::to_string(reply.Status);
    if (!code_.empty()) text += " " + code_;
    if (!message.empty()) text += ": " + message;
    if (code_ == "SignatureDoesNotMatch" || code_ == "InvalidAccessKeyId")
        text += " (check the access key and the secret key)";
    Fail(text);
    // Server errors, 429, SlowDown and RequestTimeout are retried. Other 4xx replies are final,
    // including signature and key errors.
    retryable = reply.Status >= 500 || reply.Status == 429 || code_ == "SlowDown" ||
                code_ == "RequestTimeout";
    return false;
}

// ---- the operations ----

bool S3Client::PutBytes(const std::string& key, const std::string& bytes) {
    Request request;
    request.Method = "PUT";
    request.Path = ObjectPath(key);
    request.BodyBytes = bytes;
    Reply reply;
    return Perform(request, reply);
}

// The ETag is taken from the reply header; it is empty when absent, and the caller must check
// that.
bool S3Client::PutPart(const std::string& key, const std::string& localPath, std::int64_t offset,
                       std::int64_t length, const Pairs& query, const Pairs& headers,
                       std::string* etag) {
    Request request;
    request.Method = "PUT";
    request.Path = ObjectPath(key);
    request.Query = query;
    request.Headers = headers;
    request.BodyFile = localPath;
    request.BodyOffset = offset;
    request.BodyLength = length;
    Reply reply;
    if (!Perform(request, reply)) return false;
    if (etag) *etag = reply.Header("etag");
    return true;
}

bool S3Client::PutFile(const std::string& key, const std::string& localPath,
                       const Pairs& metadata) {
    struct stat st {};
    // The size is read once here. If the file changes later, HashRange or ReadBody fail the
    // request instead of sending a different length.
    if (::stat(localPath.c_str(), &st) != 0) {
        Fail("Can't read \"" + localPath + "\": " + std::strerror(errno));
        return false;
    }
    Pairs headers;
    for (const auto& [name, value] : metadata) headers.emplace_back("x-amz-meta-" + name, value);
    const std::int64_t size = st.st_size;
    // Both thresholds must be exceeded. Example: with a 5 MiB PartSize and an 8 MiB
    // MultipartThreshold, a 6 MiB file goes in one PUT and a 9 MiB file in parts. The metadata
    // headers go with the initiating request only.
    if (size > settings_.MultipartThreshold && size > settings_.PartSize)
        return PutMultipart(key, localPath, size, headers);
    return PutPart(key, localPath, 0, size, {}, headers, nullptr);
}

std::string S3Client::BeginMultipart(const std::string& key, const Pairs& headers) {
    Request create;
    create.Method = "POST";
    create.Path = ObjectPath(key);
    create.Query = {{"uploads", ""}};
    create.Headers = headers;
    Reply reply;
    if (!Perform(create, reply)) return {};
    // An empty result means failure. Either Perform failed, or the reply had no UploadId and
    // error_ says so.
    std::string uploadId = XmlText(reply.Body, "UploadId");
    if (uploadId.empty())
        Fail("The S3 server began no multipart upload (no UploadId in its reply).");
    return uploadId;
}

// One attempt, whose outcome is ignored. error_ is restored so the caller reports the failure that
// led here. It always returns false, so `return AbortMultipart(...)` reports the failure.
bool S3Client::AbortMultipart(const std::string& key, const std::string& uploadId) {
    const std::string why = error_;
    Request request;
    request.Method = "DELETE";
    request.Path = ObjectPath(key);
    request.Query = {{"uploadId", uploadId}};
    Reply ignored;
    bool retryable = false;
    PerformOnce(request, ignored, retryable);
    error_ = why;
    return false;
}

bool S3Client::CompleteMultipart(const std::string& key, const std::string& uploadId,
                                 const std::vector<std::string>& etags) {
    std::string complete = "<CompleteMultipartUpload>";
    // Parts are numbered from 1 in the order of etags, which must match the order they were
    // uploaded in. The ETags are inserted exactly as the server gave them.
    for (std::size_t i = 0; i < etags.size(); ++i)
        complete += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" +
                    etags[i] + "</ETag></Part>";
    complete += "</CompleteMultipartUpload>";
    Request finish;
    finish.Method = "POST";
    finish.Path = ObjectPath(key);
    finish.Query = {{"uploadId", uploadId}};
    finish.BodyBytes = complete;
    Reply reply;
    if (!Perform(finish, reply)) return AbortMultipart(key, uploadId);
    return true;
}

bool S3Client::PutMultipart(const std::string& key, const std::string& localPath, std::int64_t size,
                            const Pairs& headers) {
    // No more parts than a server takes: a huge file gets larger parts.
    std::int64_t partSize = settings_.PartSize;
    // Example: 100 GiB in 5 MiB parts would be 20480 parts, more than 10000, so the size becomes
    // ceil(107374182400 / 10000) = 10737419 bytes.
    if ((size + partSize - 1) / partSize > kMaxParts) partSize = (size + kMaxParts - 1) / kMaxParts;

    const std::string uploadId = BeginMultipart(key, headers);
    if (uploadId.empty()) return false;
    std::vector<std::string> etags;
    // The last part takes whatever is left, so it may be smaller than partSize.
    for (std::int64_t offset = 0; offset < size; offset += partSize) {
        const std::string number = std::to_string(etags.size() + 1);
        std::string etag;
        if (!PutPart(key, localPath, offset, std::min(partSize, size - offset),
                     {{"partNumber", number}, {"uploadId", uploadId}}, {}, &etag))
            return AbortMultipart(key, uploadId);
        if (etag.empty()) {
            Fail("The S3 server gave no ETag for part " + number + ".");
            return AbortMultipart(key, uploadId);
        }
        etags.push_back(etag);
    }
    return CompleteMultipart(key, uploadId, etags);
}

bool S3Client::GetToFile(const std::string& key, const std::string& localPath,
                         std::int64_t maxSize) {
    Request request;
    request.Path = ObjectPath(key);
    request.SinkFile = localPath;
    // A negative maxSize streams the object without limit.
    request.SinkLimit = maxSize;
    Reply reply;
    return Perform(request, reply);
}

bool S3Client::Head(const std::string& key, S3Object& object, Pairs* metadata) {
    Request request;
    request.Method = "HEAD";
    request.Path = ObjectPath(key);
    Reply reply;
    object = S3Object{key, -1};
    if (!Perform(request, reply)) {
        // A 404 leaves error_ empty, so callers can tell a missing object from a failed request.
        if (status_ == 404) error_.clear();
        return false;
    }
    const std::string length = reply.Header("content-length");
    // The size is -1 when no content-length came back.
    object.Size = length.empty() ? -1 : std::strtoll(length.c_str(), nullptr, 10);
    if (metadata) {
        metadata->clear();
        for (const auto& [name, value] : reply.Headers)
            if (name.rfind("x-amz-meta-", 0) == 0) metadata->emplace_back(name.substr(11), value);
    }
    return true;
}

bool S3Client::Delete(const std::string& key) {
    Request request;
    request.Method = "DELETE";
    request.Path = ObjectPath(key);
    Reply reply;
    return Perform(request, reply);
}

std::string S3Client::CopySource(const std::string& key) const {
    // The copy source always names bucket and key in the path, whatever the addressing style.
    return "/" + UriEncode(settings_.Bucket, false) + "/" + UriEncode(key, true);
}

bool S3Client::CopyWhole(const std::string& from, const std::string& to) {
    Request request;
    request.Method = "PUT";
    request.Path = ObjectPath(to);
    request.Headers = {{"x-amz-copy-source", CopySource(from)},
                       {"x-amz-metadata-directive", "COPY"}};
    Reply reply;
    return Perform(request, reply);
}

bool S3Client::Copy(const std::string& from, const std::string& to, std::int64_t size) {
    // An unknown size (-1) or one above CopyThreshold skips the single copy and goes straight to
    // Head.
    const bool tried = size >= 0 && size <= settings_.CopyThreshold;
    if (tried) {
        if (CopyWhole(from, to)) return true;
        // The size told (from a listing) may be out of date: a refused copy asks for it.
        if (status_ != 400) return false;
    }
    const std::string refusal = error_;
    S3Object source;
    Pairs metadata;
    if (!Head(from, source, &metadata)) {
        // An empty error after a failed Head means a 404, which is then given its own message.
        if (error_.empty()) Fail("The S3 object \"" + from + "\" to copy does not exist.");
        return false;
    }
    if (source.Size > settings_.CopyThreshold)
        return CopyMultipart(from, to, source.Size, metadata);
    // A small source whose single copy was already refused is not tried again; the first refusal
    // is reported.
    if (tried) {
        error_ = refusal;
        return false;
    }
    return CopyWhole(from, to);
}

bool S3Client::CopyMultipart(const std::string& from, const std::string& to, std::int64_t size,
                             const Pairs& metadata) {
    // Each range is at least 5 MiB and at most 5 GiB (the limits of one part), and no
    // more than 10,000 of them.
    constexpr std::int64_t kMinPart = std::int64_t(5) << 20, kMaxPart = std::int64_t(5) << 30;
    // Example: a CopyPartSize of 1 MiB is raised to 5 MiB. The part count is then limited as in
    // PutMultipart.
    std::int64_t partSize = std::clamp(settings_.CopyPartSize, kMinPart, kMaxPart);
    if ((size + partSize - 1) / partSize > kMaxParts) partSize = (size + kMaxParts - 1) / kMaxParts;

    // A part copy takes no metadata along: the upload carries the source's own.
    Pairs headers;
    for (const auto& [name, value] : metadata) headers.emplace_back("x-amz-meta-" + name, value);
    const std::string uploadId = BeginMultipart(to, headers);
    if (uploadId.empty()) return false;
    std::vector<std::string> etags;
    for (std::int64_t offset = 0; offset < size; offset += partSize) {
        const std::string number = std::to_string(etags.size() + 1);
        // Ranges are inclusive. Example: 12 MiB in 5 MiB parts gives 0-5242879, 5242880-10485759
        // and 10485760-12582911.
        const std::int64_t last = std::min(offset + partSize, size) - 1;
        Request request;
        request.Method = "PUT";
        request.Path = ObjectPath(to);
        request.Query = {{"partNumber", number}, {"uploadId", uploadId}};
        request.Headers = {{"x-amz-copy-source", CopySource(from)},
                           {"x-amz-copy-source-range",
                            "bytes=" + std::to_string(offset) + "-" + std::to_string(last)}};
        Reply reply;
        if (!Perform(request, reply)) return AbortMultipart(to, uploadId);
        // A copied part reports its ETag in the XML body, unlike an uploaded part, whose ETag
        // comes in a header.
        const std::string etag = XmlText(reply.Body, "ETag");
        if (etag.empty()) {
            Fail("The S3 server gave no ETag for the copied part " + number + ".");
            return AbortMultipart(to, uploadId);
        }
        etags.push_back(etag);
    }
    return CompleteMultipart(to, uploadId, etags);
}

bool S3Client::List(const std::string& prefix, const std::string& delimiter, S3Listing& listing) {
    // The listing is cleared first, so on failure it holds only the pages read before the failure.
    listing = S3Listing{};
    std::string token;
    for (;;) {
        Request request;
        request.Path = settings_.PathStyle ? "/" + UriEncode(settings_.Bucket, false) : "/";
        // encoding-type=url makes the server percent-encode keys and prefixes, and they are
        // decoded with UrlDecode below.
        request.Query = {{"list-type", "2"}, {"prefix", prefix}, {"encoding-type", "url"}};
        if (!delimiter.empty()) request.Query.emplace_back("delimiter", delimiter);
        if (!token.empty()) request.Query.emplace_back("continuation-token", token);
        Reply reply;
        if (!Perform(request, reply)) return false;
        const std::string& xml = reply.Body;
        std::size_t at = 0;
        for (;;) {
            std::size_t end = 0;
            const std::string contents = XmlText(xml, "Contents", at, &end);
            // An end of npos means no further complete element, which ends this page's entries.
            if (end == std::string::npos) break;
            S3Object object;
            object.Key = UrlDecode(XmlText(contents, "Key"));
            const std::string size = XmlText(contents, "Size");
            object.Size = size.empty() ? -1 : std::strtoll(size.c_str(), nullptr, 10);
            listing.Objects.push_back(std::move(object));
            at = end;
        }
        at = 0;
        for (;;) {
            std::size_t end = 0;
            const std::string common = XmlText(xml, "CommonPrefixes", at, &end);
            if (end == std::string::npos) break;
            listing.Prefixes.push_back(UrlDecode(XmlText(common, "Prefix")));
            at = end;
        }
        if (XmlText(xml, "IsTruncated") != "true") return true;
        const std::string next = XmlText(xml, "NextContinuationToken");
        // A missing or repeated token would ask for the same page forever, so the listing fails
        // instead.
        if (next.empty() || next == token) {
            Fail("The S3 server's listing is cut short without a continuation token.");
            return false;
        }
        token = next;
    }
}

bool S3Client::CheckBucket() {
    Request request;
    request.Path = settings_.PathStyle ? "/" + UriEncode(settings_.Bucket, false) : "/";
    // A one-key listing is the least work that proves the bucket answers to these credentials.
    request.Query = {{"list-type", "2"}, {"max-keys", "1"}};
    Reply reply;
    return Perform(request, reply);
}

}  // namespace qb
