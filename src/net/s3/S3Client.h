#pragma once
// A client of S3-compatible object storage (AWS S3, MinIO, Ceph, B2, Wasabi ...) on
// libcurl: objects are put from files (large ones in parts, read from the file part by
// part, never whole in memory), fetched into files with a size limit, copied, deleted,
// and listed page by page with continuation tokens. Every request is signed with
// Signature Version 4 over its real body hash, so a server stores nothing that differs
// from what was read. Replies of an overloaded or failing server (5xx, 429, SlowDown)
// and broken connections are retried with a doubling pause.
//
// The endpoint is https://, or http:// on a loopback address only: keys and data never
// travel in the clear over a network. Credentials are never part of a message.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/s3/S3Signature.h"

namespace qb {

struct S3Settings {
    std::string Endpoint;  // "https://s3.eu-central-1.amazonaws.com", "http://127.0.0.1:9000"
    std::string Region = "us-east-1";
    std::string Bucket;
    bool PathStyle = false;  // https://host/bucket/key instead of https://bucket.host/key
    S3Credentials Credentials;
    std::int32_t TimeoutSeconds = 60;
    std::int32_t Retries = 5;              // further attempts after a retryable failure
    std::int32_t FirstRetryPauseMs = 500;  // doubled after each, up to 30 s
    std::int64_t PartSize = 16 << 20;
    std::int64_t MultipartThreshold = 64 << 20;
    // Larger objects are copied in ranges (UploadPartCopy): one CopyObject takes at most
    // 5 GiB on AWS.
    std::int64_t CopyThreshold = std::int64_t(5) << 30;
    std::int64_t CopyPartSize = std::int64_t(512) << 20;
};

struct S3Object {
    std::string Key;
    std::int64_t Size = -1;
};

struct S3Listing {
    std::vector<S3Object> Objects;
    std::vector<std::string> Prefixes;  // the "folders" below the listed prefix, each ending in "/"
};

// What a client tells its user while it works; every answer may stop the work.
class S3ClientEvents {
  public:
    virtual ~S3ClientEvents() = default;
    // Bytes of the current upload or download so far; false aborts it.
    virtual bool TransferProgress(std::int64_t) { return true; }
    // A retryable failure: waits `pauseMs` (less when the work is to stop) and answers
    // whether to try again.
    virtual bool Retrying(const std::string& why, std::int32_t pauseMs);
};

// Why `endpoint` cannot be used; empty when it can.
std::string S3EndpointProblem(const std::string& endpoint);

class S3Client {
  public:
    explicit S3Client(S3Settings settings, S3ClientEvents* events = nullptr);
    ~S3Client();
    S3Client(const S3Client&) = delete;
    S3Client& operator=(const S3Client&) = delete;

    const S3Settings& Settings() const { return settings_; }

    // Stores the local file at `key`, in parts above the multipart threshold. `metadata`
    // become x-amz-meta-<name> headers.
    bool PutFile(const std::string& key, const std::string& localPath,
                 const std::vector<std::pair<std::string, std::string>>& metadata = {});
    bool PutBytes(const std::string& key, const std::string& bytes);
    // Fetches `key` into `localPath` (replaced); fails, leaving no file, when the object
    // is larger than `maxSize` (-1: any size).
    bool GetToFile(const std::string& key, const std::string& localPath, std::int64_t maxSize = -1);
    // Whether `key` exists (false with an empty Error() when it does not), with its size
    // and metadata.
    bool Head(const std::string& key, S3Object& object,
              std::vector<std::pair<std::string, std::string>>* metadata = nullptr);
    bool Delete(const std::string& key);
    // Server-side copy of `from` to `to` (both keys of the bucket), with its metadata.
    // Above the copy threshold the copy is made in ranges of one multipart upload,
    // aborted on failure. `size` is the size of `from` when known (-1: asked).
    bool Copy(const std::string& from, const std::string& to, std::int64_t size = -1);
    // Every object below `prefix`; with a `delimiter` the keys past it are folded into
    // Prefixes. All pages are read.
    bool List(const std::string& prefix, const std::string& delimiter, S3Listing& listing);
    // Whether the bucket answers with these credentials.
    bool CheckBucket();

    // The last failure, for a message; the HTTP status of the last reply (0: none).
    const std::string& Error() const { return error_; }
    long LastStatus() const { return status_; }
    // The S3 error code of the last failed reply ("NoSuchKey", "SlowDown" ...).
    const std::string& LastCode() const { return code_; }

    struct Body;
    struct Reply;

  private:
    struct Request;
    bool Perform(Request& request, Reply& reply);
    bool PerformOnce(Request& request, Reply& reply, bool& retryable);
    bool PutPart(const std::string& key, const std::string& localPath, std::int64_t offset,
                 std::int64_t length, const std::vector<std::pair<std::string, std::string>>& query,
                 const std::vector<std::pair<std::string, std::string>>& headers,
                 std::string* etag);
    bool PutMultipart(const std::string& key, const std::string& localPath, std::int64_t size,
                      const std::vector<std::pair<std::string, std::string>>& headers);
    bool CopyWhole(const std::string& from, const std::string& to);
    bool CopyMultipart(const std::string& from, const std::string& to, std::int64_t size,
                       const std::vector<std::pair<std::string, std::string>>& metadata);
    // Begins a multipart upload of `key`; empty when refused (Error() says why).
    std::string BeginMultipart(const std::string& key,
                               const std::vector<std::pair<std::string, std::string>>& headers);
    // Aborts the upload, keeping Error() as it was; always false.
    bool AbortMultipart(const std::string& key, const std::string& uploadId);
    bool CompleteMultipart(const std::string& key, const std::string& uploadId,
                           const std::vector<std::string>& etags);
    std::string CopySource(const std::string& key) const;
    std::string ObjectPath(const std::string& key) const;
    void Fail(const std::string& text);

    S3Settings settings_;
    S3ClientEvents* events_;
    std::string scheme_, host_, hostHeader_;
    std::int32_t port_ = 0;
    void* curl_ = nullptr;
    std::string error_, code_;
    long status_ = 0;
};

// The text of the first <tag>...</tag> of an XML reply, entities decoded; empty when none.
std::string XmlText(const std::string& xml, const std::string& tag, std::size_t from = 0,
                    std::size_t* end = nullptr);

}  // namespace qb
