#!/usr/bin/python3
"""A small S3-compatible server on 127.0.0.1 for the S3 client's and S3 storage's tests.

Objects are plain files below --root/<bucket>/<key>, so a test reads what arrived with
ordinary file calls; an empty folder stands for a folder marker ("key/"). Every request
must carry a valid Signature Version 4 made with the credentials of the environment
(QB_S3_ACCESS_KEY, QB_S3_SECRET_KEY) and a body whose SHA-256 matches its signed hash.
Offers PUT/GET/HEAD/DELETE of objects, server-side copies (one CopyObject up to
--max-copy-size bytes, larger ones refused as AWS refuses those over 5 GiB), multipart
uploads with parts sent or copied from a byte range of an object (UploadPartCopy,
x-amz-copy-source-range) and ListObjectsV2 (pages of at most 1000 keys, continuation tokens, delimiter, encoding-type=url),
with path-style and virtual-host addressing.

With --proxy-to PORT it is instead a proxy in front of such a server that answers the
first --fail-first requests with 503 SlowDown and forwards the rest unchanged.
--fail-part-copy N refuses every UploadPartCopy of part N (to see a failed copy aborted).

Prints "READY <port>" on standard output once it accepts connections.
"""

import argparse
import hashlib
import hmac
import html
import http.client
import os
import shutil
import sys
import threading
import urllib.parse
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

UNRESERVED = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~"


def uri_encode(data, keep_slash):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    out = []
    for b in data:
        c = chr(b)
        if c in UNRESERVED or (keep_slash and c == "/"):
            out.append(c)
        else:
            out.append("%%%02X" % b)
    return "".join(out)


def sign(key, msg):
    return hmac.new(key, msg.encode("utf-8", "surrogateescape"), hashlib.sha256).digest()


class S3Error(Exception):
    def __init__(self, status, code, message):
        super().__init__(message)
        self.status, self.code, self.message = status, code, message


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    # ---- the reply ----
    def reply(self, status, body=b"", headers=None, head=False):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)) if not head else
                         (headers or {}).get("X-Length", str(len(body))))
        self.end_headers()
        if body and not head:
            self.wfile.write(body)

    def error(self, err):
        body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>%s</Code>"
                "<Message>%s</Message></Error>" % (err.code, escape(err.message))).encode()
        self.reply(err.status, body if self.command != "HEAD" else b"",
                   {"Content-Type": "application/xml"})

    # ---- the request ----
    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        data = b""
        while len(data) < length:
            chunk = self.rfile.read(length - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def check_signature(self, raw_path, query, body):
        cfg = self.server.cfg
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("AWS4-HMAC-SHA256 "):
            raise S3Error(403, "AccessDenied", "The request is not signed.")
        fields = {}
        for part in auth[len("AWS4-HMAC-SHA256 "):].split(","):
            name, _, value = part.strip().partition("=")
            fields[name] = value
        credential = fields.get("Credential", "").split("/")
        if len(credential) != 5 or credential[0] != cfg.access_key:
            raise S3Error(403, "InvalidAccessKeyId", "The access key does not exist.")
        signed = fields.get("SignedHeaders", "").split(";")
        payload = self.headers.get("x-amz-content-sha256", "")
        if payload != "UNSIGNED-PAYLOAD" and payload != hashlib.sha256(body).hexdigest():
            raise S3Error(400, "XAmzContentSHA256Mismatch", "The body does not match its hash.")
        pairs = sorted((uri_encode(n, False), uri_encode(v, False)) for n, v in query)
        canonical_query = "&".join("%s=%s" % p for p in pairs)
        header_lines = ""
        for name in signed:
            values = self.headers.get_all(name) or []
            header_lines += "%s:%s\n" % (name, ",".join(" ".join(v.split()) for v in values))
        canonical = "\n".join([self.command, raw_path, canonical_query, header_lines,
                               ";".join(signed), payload])
        amz_date = self.headers.get("x-amz-date", "")
        scope = "/".join(credential[1:])
        to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope,
                             hashlib.sha256(canonical.encode("utf-8", "surrogateescape")).hexdigest()])
        key = sign(("AWS4" + cfg.secret_key).encode(), credential[1])
        for part in credential[2:]:
            key = sign(key, part)
        expected = hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()
        if not hmac.compare_digest(expected, fields.get("Signature", "")):
            raise S3Error(403, "SignatureDoesNotMatch",
                          "The request signature we calculated does not match the signature "
                          "you provided.")

    def locate(self, raw_path):
        """The bucket and the key (bytes decoded as surrogates) of the request."""
        cfg = self.server.cfg
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0] if not (
            self.headers.get("Host") or "").startswith("[") else ""
        path = urllib.parse.unquote(raw_path, errors="surrogateescape")
        if host and host.startswith(cfg.bucket + ".") and host != cfg.bucket:
            bucket, key = cfg.bucket, path[1:]
        else:
            bucket, _, key = path[1:].partition("/")
        return bucket, key

    def handle_any(self):
        try:
            raw_path, _, raw_query = self.path.partition("?")
            query = urllib.parse.parse_qsl(raw_query, keep_blank_values=True,
                                          errors="surrogateescape")
            body = self.read_body()
            self.check_signature(raw_path, query, body)
            bucket, key = self.locate(raw_path)
            cfg = self.server.cfg
            if bucket != cfg.bucket:
                raise S3Error(404, "NoSuchBucket", "The bucket does not exist.")
            params = dict(query)
            self.dispatch(key, params, body)
        except S3Error as err:
            self.error(err)

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any

    # ---- the store ----
    def file_of(self, key):
        cfg = self.server.cfg
        base = os.path.join(cfg.root, cfg.bucket)
        path = os.path.normpath(os.path.join(base, os.fsencode(key).decode(
            "utf-8", "surrogateescape")))
        if path != base and not path.startswith(base + "/"):
            raise S3Error(400, "InvalidArgument", "The key leaves the bucket.")
        if any(part in ("", ".", "..") for part in key.rstrip("/").split("/")) and key:
            raise S3Error(400, "InvalidArgument", "The key has an empty or dot component.")
        return path

    def meta_of(self, key):
        return os.path.join(self.server.cfg.state, "meta", hashlib.sha256(
            os.fsencode(key)).hexdigest())

    def dispatch(self, key, params, body):
        cfg = self.server.cfg
        method = self.command
        if not key:
            if method == "GET":
                return self.list_objects(params)
            raise S3Error(405, "MethodNotAllowed", "Not offered on a bucket.")
        if method == "POST" and "uploads" in params:
            upload = uuid.uuid4().hex
            os.makedirs(os.path.join(cfg.state, "uploads", upload))
            meta = {k: v for k, v in self.headers.items() if k.lower().startswith("x-amz-meta-")}
            with open(os.path.join(cfg.state, "uploads", upload, "meta"), "w") as f:
                f.write(repr(meta))
            body = ("<InitiateMultipartUploadResult><Bucket>%s</Bucket><Key>%s</Key>"
                    "<UploadId>%s</UploadId></InitiateMultipartUploadResult>" % (
                        cfg.bucket, escape(key), upload)).encode("utf-8", "surrogateescape")
            return self.reply(200, body)
        if "uploadId" in params:
            folder = os.path.join(cfg.state, "uploads", os.path.basename(params["uploadId"]))
            if not os.path.isdir(folder):
                raise S3Error(404, "NoSuchUpload", "The upload does not exist.")
            if method == "PUT":
                number = int(params.get("partNumber", "0"))
                if not 1 <= number <= 10000:
                    raise S3Error(400, "InvalidArgument", "Part numbers go from 1 to 10000.")
                source = self.headers.get("x-amz-copy-source")
                if source:
                    if number == cfg.fail_part_copy:
                        raise S3Error(400, "InvalidRequest", "Part copy refused by the test.")
                    body = self.copy_range(source, self.headers.get("x-amz-copy-source-range"))
                with open(os.path.join(folder, "part%05d" % number), "wb") as f:
                    f.write(body)
                cfg.parts_received += 1
                etag = '"%s"' % hashlib.md5(body).hexdigest()
                if source:
                    return self.reply(200, ("<CopyPartResult><ETag>%s</ETag></CopyPartResult>"
                                            % escape(etag)).encode())
                return self.reply(200, b"", {"ETag": etag})
            if method == "DELETE":
                shutil.rmtree(folder)
                return self.reply(204)
            if method == "POST":
                text = body.decode("utf-8", "replace")
                parts = []
                for chunk in text.split("<Part>")[1:]:
                    number = int(chunk.split("<PartNumber>")[1].split("</PartNumber>")[0])
                    etag = html.unescape(chunk.split("<ETag>")[1].split("</ETag>")[0])
                    parts.append((number, etag))
                if not parts or [n for n, _ in parts] != sorted(n for n, _ in parts):
                    raise S3Error(400, "InvalidPartOrder", "The parts are not in order.")
                path = self.file_of(key)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                temp = path + ".upload-" + uuid.uuid4().hex
                digests = b""
                with open(temp, "wb") as out:
                    for number, etag in parts:
                        part = os.path.join(folder, "part%05d" % number)
                        if not os.path.exists(part):
                            raise S3Error(400, "InvalidPart", "A part is missing.")
                        with open(part, "rb") as f:
                            data = f.read()
                        # Clients send the ETag with or without its quotes (and escape
                        # them as &quot; or &#34;), as AWS takes.
                        if hashlib.md5(data).hexdigest() != etag.strip('"'):
                            raise S3Error(400, "InvalidPart", "A part's ETag does not match.")
                        digests += hashlib.md5(data).digest()
                        out.write(data)
                os.replace(temp, path)
                shutil.copy(os.path.join(folder, "meta"), self.meta_of(key)) if os.path.isdir(
                    os.path.dirname(self.meta_of(key))) else None
                shutil.rmtree(folder)
                cfg.multipart_completed += 1
                etag = '"%s-%d"' % (hashlib.md5(digests).hexdigest(), len(parts))
                return self.reply(200, ("<CompleteMultipartUploadResult><ETag>%s</ETag>"
                                        "</CompleteMultipartUploadResult>" % escape(etag)).encode())
        path = self.file_of(key)
        if method == "PUT":
            source = self.headers.get("x-amz-copy-source")
            if key.endswith("/"):
                os.makedirs(path, exist_ok=True)
                return self.reply(200, b"", {"ETag": '"%s"' % hashlib.md5(b"").hexdigest()})
            if source:
                src_bucket, _, src_key = urllib.parse.unquote(
                    source.lstrip("/"), errors="surrogateescape").partition("/")
                if src_bucket != cfg.bucket:
                    raise S3Error(404, "NoSuchBucket", "The source bucket does not exist.")
                src = self.file_of(src_key)
                if not os.path.isfile(src):
                    raise S3Error(404, "NoSuchKey", "The source key does not exist.")
                if os.path.getsize(src) > cfg.max_copy_size:
                    raise S3Error(400, "InvalidRequest",
                                  "The specified copy source is larger than the maximum "
                                  "allowable size for a copy source: %d" % cfg.max_copy_size)
                with open(src, "rb") as f:
                    body = f.read()
                if os.path.exists(self.meta_of(src_key)):
                    shutil.copy(self.meta_of(src_key), self.meta_of(key))
            else:
                meta = {k: v for k, v in self.headers.items()
                        if k.lower().startswith("x-amz-meta-")}
                with open(self.meta_of(key), "w") as f:
                    f.write(repr(meta))
            if os.path.isdir(path):
                raise S3Error(409, "InvalidArgument", "A folder of that name is in the way.")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            temp = path + ".upload-" + uuid.uuid4().hex
            with open(temp, "wb") as f:
                f.write(body)
            os.replace(temp, path)
            etag = '"%s"' % hashlib.md5(body).hexdigest()
            if source:
                return self.reply(200, ("<CopyObjectResult><ETag>%s</ETag></CopyObjectResult>"
                                        % escape(etag)).encode())
            return self.reply(200, b"", {"ETag": etag})
        if method in ("GET", "HEAD"):
            if key.endswith("/") and os.path.isdir(path):
                return self.reply(200, b"", None, method == "HEAD")
            if not os.path.isfile(path):
                raise S3Error(404, "NoSuchKey", "The key does not exist.")
            with open(path, "rb") as f:
                data = f.read()
            headers = {"ETag": '"%s"' % hashlib.md5(data).hexdigest(), "X-Length": str(len(data))}
            if os.path.exists(self.meta_of(key)):
                with open(self.meta_of(key)) as f:
                    headers.update(eval(f.read(), {}))  # our own repr of a dict of strings
            return self.reply(200, data, headers, method == "HEAD")
        if method == "DELETE":
            if key.endswith("/"):
                if os.path.isdir(path) and not os.listdir(path):
                    os.rmdir(path)
            elif os.path.isfile(path):
                os.unlink(path)
            return self.reply(204)
        raise S3Error(405, "MethodNotAllowed", "Not offered.")

    def copy_range(self, source, source_range):
        """The bytes of an UploadPartCopy: a range "bytes=FIRST-LAST" of the source object."""
        cfg = self.server.cfg
        src_bucket, _, src_key = urllib.parse.unquote(
            source.lstrip("/"), errors="surrogateescape").partition("/")
        if src_bucket != cfg.bucket:
            raise S3Error(404, "NoSuchBucket", "The source bucket does not exist.")
        src = self.file_of(src_key)
        if not os.path.isfile(src):
            raise S3Error(404, "NoSuchKey", "The source key does not exist.")
        size = os.path.getsize(src)
        if source_range is None:
            first, last = 0, size - 1
        else:
            try:
                unit, _, span = source_range.partition("=")
                first, last = (int(v) for v in span.split("-"))
                if unit != "bytes":
                    raise ValueError
            except ValueError:
                raise S3Error(400, "InvalidArgument", "The copy range is malformed.")
            if not 0 <= first <= last < size:
                raise S3Error(400, "InvalidRequest", "The copy range is outside the source.")
        if last - first + 1 > cfg.max_copy_size:
            raise S3Error(400, "InvalidRequest", "The copied part is larger than allowed.")
        with open(src, "rb") as f:
            f.seek(first)
            return f.read(last - first + 1)

    def all_keys(self, prefix):
        cfg = self.server.cfg
        base = os.path.join(cfg.root, cfg.bucket)
        keys = []
        for folder, dirs, files in os.walk(base):
            rel = os.path.relpath(folder, base)
            rel = "" if rel == "." else rel + "/"
            if rel and not dirs and not files:
                keys.append((rel, 0))
            for name in files:
                if ".upload-" in name:
                    continue
                keys.append((rel + name, os.path.getsize(os.path.join(folder, name))))
        keys = [(k, s) for k, s in keys if k.startswith(prefix)]
        keys.sort(key=lambda item: os.fsencode(item[0]))
        return keys

    def list_objects(self, params):
        if params.get("list-type") != "2":
            raise S3Error(400, "InvalidArgument", "Only ListObjectsV2 is offered.")
        prefix = params.get("prefix", "")
        delimiter = params.get("delimiter", "")
        max_keys = min(int(params.get("max-keys", "1000")), 1000)
        token = params.get("continuation-token", "")
        after = bytes.fromhex(token).decode("utf-8", "surrogateescape") if token else ""
        url = params.get("encoding-type") == "url"
        entries = []  # (sort key, kind, text, size)
        seen_prefixes = set()
        for key, size in self.all_keys(prefix):
            if delimiter:
                at = key.find(delimiter, len(prefix))
                if at >= 0:
                    common = key[:at + len(delimiter)]
                    if common not in seen_prefixes:
                        seen_prefixes.add(common)
                        entries.append((common, "prefix", common, 0))
                    continue
            entries.append((key, "key", key, size))
        entries.sort(key=lambda e: os.fsencode(e[0]))
        if after:
            entries = [e for e in entries if os.fsencode(e[0]) > os.fsencode(after)]
        page, rest = entries[:max_keys], entries[max_keys:]

        def show(text):
            return uri_encode(text, True) if url else escape(text)

        xml = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult>",
               "<Name>%s</Name><Prefix>%s</Prefix><KeyCount>%d</KeyCount><MaxKeys>%d</MaxKeys>"
               % (self.server.cfg.bucket, show(prefix), len(page), max_keys),
               "<IsTruncated>%s</IsTruncated>" % ("true" if rest else "false")]
        if rest:
            xml.append("<NextContinuationToken>%s</NextContinuationToken>"
                       % os.fsencode(page[-1][0]).hex())
        for _, kind, text, size in page:
            if kind == "key":
                xml.append("<Contents><Key>%s</Key><Size>%d</Size></Contents>" % (show(text), size))
            else:
                xml.append("<CommonPrefixes><Prefix>%s</Prefix></CommonPrefixes>" % show(text))
        xml.append("</ListBucketResult>")
        self.server.cfg.list_pages += 1
        self.reply(200, "".join(xml).encode("utf-8", "surrogateescape"),
                   {"Content-Type": "application/xml"})


class ProxyHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def forward(self):
        cfg = self.server.cfg
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with cfg.lock:
            fail = cfg.failures_left > 0
            if fail:
                cfg.failures_left -= 1
        if fail:
            text = (b"<Error><Code>SlowDown</Code><Message>Please reduce your request rate."
                    b"</Message></Error>")
            self.send_response(503)
            self.send_header("Content-Length", str(len(text) if self.command != "HEAD" else 0))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(text)
            return
        conn = http.client.HTTPConnection("127.0.0.1", cfg.target)
        headers = {k: v for k, v in self.headers.items()}
        conn.request(self.command, self.path, body=body, headers=headers)
        answer = conn.getresponse()
        data = answer.read()
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() not in ("transfer-encoding", "connection"):
                self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        conn.close()

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = forward


class Config:
    pass


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gave up on a reply (a stopped transfer) is no fault of the server.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--state")
    parser.add_argument("--bucket", default="backups")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--proxy-to", type=int, default=0)
    parser.add_argument("--fail-first", type=int, default=0)
    parser.add_argument("--max-copy-size", type=int, default=5 << 30)
    parser.add_argument("--fail-part-copy", type=int, default=0)
    args = parser.parse_args()
    cfg = Config()
    cfg.bucket = args.bucket
    cfg.max_copy_size = args.max_copy_size
    cfg.fail_part_copy = args.fail_part_copy
    cfg.parts_received = cfg.multipart_completed = cfg.list_pages = 0
    if args.proxy_to:
        cfg.target = args.proxy_to
        cfg.failures_left = args.fail_first
        cfg.lock = threading.Lock()
        server = Server(("127.0.0.1", args.port), ProxyHandler)
    else:
        cfg.root, cfg.state = args.root, args.state
        cfg.access_key = os.environ.get("QB_S3_ACCESS_KEY", "")
        cfg.secret_key = os.environ.get("QB_S3_SECRET_KEY", "")
        if not cfg.access_key or not cfg.secret_key:
            sys.exit("QB_S3_ACCESS_KEY and QB_S3_SECRET_KEY must be set")
        os.makedirs(os.path.join(cfg.root, cfg.bucket), exist_ok=True)
        os.makedirs(os.path.join(cfg.state, "meta"), exist_ok=True)
        os.makedirs(os.path.join(cfg.state, "uploads"), exist_ok=True)
        server = Server(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.cfg = cfg
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
