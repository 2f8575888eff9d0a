#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "SmtpTestServer.h"
#include "net/smtp/SmtpAddressList.h"
#include "net/smtp/SmtpClient.h"
#include "net/smtp/SmtpMessage.h"

namespace qb {
namespace {

using test::SmtpServerOptions;
using test::SmtpTestServer;

const char* kPassword = "s3cret-Pa55";

// The value of header `name` in a received message (unfolded), "" when absent.
std::string Header(const std::string& data, const std::string& name) {
    std::string head = data.substr(0, data.find("\r\n\r\n") + 2);
    std::string value;
    bool inField = false;
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        if (inField && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            value += line;
            continue;
        }
        if (inField) return value;
        if (line.starts_with(name + ": ")) {
            value = line.substr(name.size() + 2);
            inField = true;
        }
    }
    return value;
}

std::string Body(const std::string& data) {
    return data.substr(data.find("\r\n\r\n") + 4);
}

std::string DecodeEncodedWords(const std::string& value) {
    std::string out;
    std::size_t pos = 0;
    while ((pos = value.find("=?UTF-8?B?", pos)) != std::string::npos) {
        std::size_t end = value.find("?=", pos + 10);
        std::string b64 = value.substr(pos + 10, end - pos - 10);
        std::string raw(b64.size(), '\0');
        int n =
            EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
        while (!b64.empty() && b64.back() == '=') {
            b64.pop_back();
            --n;
        }
        out += raw.substr(0, std::size_t(n));
        pos = end + 2;
    }
    return out;
}

SmtpServerSettings SettingsFor(int port) {
    SmtpServerSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.timeoutMs = 10000;
    return s;
}

SmtpMail SampleMail() {
    return SmtpMail{"Ann Smith <ann@example.org>, bob@example.org",
                    "Quillbarrow <backup@example.org>", "Backup report",
                    "Task name: Photos\nfirst line\n"};
}

#define REQUIRE_SERVER(server) ASSERT_NE((server).Port(), 0) << (server).StartError()

// What reaches the server with each combination of offered features and settings.
struct ExchangeCase {
    const char* name;
    SmtpServerOptions server;
    bool authUse;
    bool trustCa;
    bool expectTls;
    const char* expectLogin;
    TlsPolicy encryption = TlsPolicy::RequiredForPassword;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

class SmtpExchangeTest : public testing::TestWithParam<ExchangeCase> {};

TEST_P(SmtpExchangeTest, DeliversWithTheNegotiatedFeatures) {
    const ExchangeCase& c = GetParam();
    SmtpTestServer server(c.server);
    REQUIRE_SERVER(server);
    SmtpServerSettings settings = SettingsFor(server.Port());
    settings.authUse = c.authUse;
    settings.user = "mailer";
    settings.password = kPassword;
    settings.encryption = c.encryption;
    if (c.trustCa) settings.trustedCaFile = server.CaFile();

    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(SendSmtpMail(settings, SampleMail(), error, &warnings)) << error;
    EXPECT_EQ(error, "");
    // A password in plain text is said; one that went encrypted, or none, is not.
    EXPECT_EQ(warnings.size(), std::size_t(!c.expectTls && *c.expectLogin != 0));
    auto mails = server.Received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "backup@example.org");
    EXPECT_EQ(mails[0].to, (std::vector<std::string>{"ann@example.org", "bob@example.org"}));
    EXPECT_EQ(mails[0].tls, c.expectTls);
    EXPECT_EQ(mails[0].login, c.expectLogin);
    EXPECT_EQ(Body(mails[0].data), "Task name: Photos\r\nfirst line\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Features, SmtpExchangeTest,
    testing::Values(
        ExchangeCase{"PlainNoAuth", {}, false, false, false, ""},
        ExchangeCase{"AuthNotOfferedSendsWithout", {}, true, false, false, ""},
        ExchangeCase{"AuthLoginInPlainTextWhereAllowed",
                     {.login = "mailer:s3cret-Pa55", .requireAuth = true},
                     true,
                     false,
                     false,
                     "mailer",
                     TlsPolicy::WhenOffered},
        ExchangeCase{
            "AuthOfferedButNotWanted", {.login = "mailer:s3cret-Pa55"}, false, false, false, ""},
        ExchangeCase{"StartTls", {.startTls = true}, false, true, true, ""},
        ExchangeCase{"StartTlsThenAuthLogin",
                     {.login = "mailer:s3cret-Pa55", .requireAuth = true, .startTls = true},
                     true,
                     true,
                     true,
                     "mailer"},
        ExchangeCase{"HeloFallback", {.noEhlo = true}, false, false, false, ""},
        ExchangeCase{"NeverSkipsTheOffer",
                     {.login = "mailer:s3cret-Pa55", .requireAuth = true, .startTls = true},
                     true,
                     false,
                     false,
                     "mailer",
                     TlsPolicy::Never}),
    [](const testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

TEST(SmtpClientTest, MessageCarriesHeadersAndDotStuffedBody) {
    SmtpTestServer server({});
    REQUIRE_SERVER(server);
    SmtpMail mail = SampleMail();
    mail.subject = "Sicherung fertig: Übersicht \xE2\x80\x93 Fotos";
    mail.body = ".hidden\n.\nmiddle\r\n..two\nGrüße";
    std::string error;
    ASSERT_TRUE(SendSmtpMail(SettingsFor(server.Port()), mail, error)) << error;
    auto mails = server.Received();
    ASSERT_EQ(mails.size(), 1u);
    const std::string& data = mails[0].data;

    // A lone "." line inside the body must not end the data early.
    EXPECT_EQ(Body(data), ".hidden\r\n.\r\nmiddle\r\n..two\r\nGrüße\r\n");
    EXPECT_EQ(Header(data, "From"), "Quillbarrow <backup@example.org>");
    EXPECT_EQ(Header(data, "To"), "Ann Smith <ann@example.org>, bob@example.org");
    EXPECT_TRUE(Header(data, "Subject").starts_with("=?UTF-8?B?"));
    EXPECT_EQ(DecodeEncodedWords(Header(data, "Subject")), mail.subject);
    EXPECT_EQ(Header(data, "Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(Header(data, "Content-Transfer-Encoding"), "8bit");
    EXPECT_EQ(Header(data, "MIME-Version"), "1.0");
    EXPECT_TRUE(std::regex_match(Header(data, "Message-ID"),
                                 std::regex("<[0-9a-f]+\\.[0-9]+@example\\.org>")))
        << Header(data, "Message-ID");
    EXPECT_TRUE(std::regex_match(Header(data, "Date"),
                                 std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]+ [A-Z][a-z][a-z] "
                                            "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}")))
        << Header(data, "Date");
    EXPECT_EQ(mails[0].options, std::vector<std::string>{"BODY=8BITMIME"});
}

TEST(SmtpClientTest, SubjectLineBreaksCannotAddHeaders) {
    SmtpTestServer server({});
    REQUIRE_SERVER(server);
    SmtpMail mail = SampleMail();
    mail.subject = "Report\r\nBcc: eve@example.org";
    std::string error;
    ASSERT_TRUE(SendSmtpMail(SettingsFor(server.Port()), mail, error)) << error;
    auto mails = server.Received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(Header(mails[0].data, "Bcc"), "");
    EXPECT_EQ(Header(mails[0].data, "Subject"), "Report  Bcc: eve@example.org");
}

TEST(SmtpClientTest, OverlongLineGoesQuotedPrintable) {
    SmtpTestServer server({});
    REQUIRE_SERVER(server);
    SmtpMail mail = SampleMail();
    mail.body = std::string(1500, 'x') + "=\n.dot\n";
    std::string error;
    ASSERT_TRUE(SendSmtpMail(SettingsFor(server.Port()), mail, error)) << error;
    auto mails = server.Received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(Header(mails[0].data, "Content-Transfer-Encoding"), "quoted-printable");
    std::string body = Body(mails[0].data);
    std::string decoded;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body.compare(i, 3, "=\r\n") == 0) {
            i += 2;
        } else if (body[i] == '=') {
            decoded += char(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += body[i];
        }
    }
    EXPECT_EQ(decoded, std::string(1500, 'x') + "=\r\n.dot\r\n");
    std::size_t longest = 0, start = 0;
    for (std::size_t end; (end = body.find("\r\n", start)) != std::string::npos; start = end + 2)
        longest = std::max(longest, end - start);
    EXPECT_LE(longest, 76u);
}

// Failures: each one reported with a reason that says what went wrong, and nothing sent.
TEST(SmtpClientTest, RefusedRecipientFailsAndNamesTheAddress) {
    SmtpTestServer server({.refuse = {"bob@example.org"}});
    REQUIRE_SERVER(server);
    std::string error;
    EXPECT_FALSE(SendSmtpMail(SettingsFor(server.Port()), SampleMail(), error));
    EXPECT_NE(error.find("refused the recipient \"bob@example.org\""), std::string::npos) << error;
    EXPECT_NE(error.find("550"), std::string::npos) << error;
    EXPECT_TRUE(server.Received().empty());
}

TEST(SmtpClientTest, WrongPasswordIsAnAuthFailureWithoutThePassword) {
    SmtpTestServer server({.login = "mailer:right", .requireAuth = true});
    REQUIRE_SERVER(server);
    SmtpServerSettings settings = SettingsFor(server.Port());
    settings.authUse = true;
    settings.user = "mailer";
    settings.password = kPassword;
    settings.encryption = TlsPolicy::WhenOffered;
    std::string error;
    EXPECT_FALSE(SendSmtpMail(settings, SampleMail(), error));
    EXPECT_NE(error.find("refused the login of user \"mailer\""), std::string::npos) << error;
    EXPECT_NE(error.find("535"), std::string::npos) << error;
    EXPECT_EQ(error.find(kPassword), std::string::npos);
    EXPECT_TRUE(server.Received().empty());
}

TEST(SmtpClientTest, UntrustedCertificateStopsBeforeTheLogin) {
    SmtpTestServer server({.login = "mailer:s3cret-Pa55", .startTls = true});
    REQUIRE_SERVER(server);
    SmtpServerSettings settings = SettingsFor(server.Port());
    settings.authUse = true;
    settings.user = "mailer";
    settings.password = kPassword;
    std::string error;
    EXPECT_FALSE(SendSmtpMail(settings, SampleMail(), error));
    EXPECT_NE(error.find("certificate is not trusted"), std::string::npos) << error;
    EXPECT_TRUE(server.Received().empty());
}

TEST(SmtpClientTest, CertificateForAnotherNameIsRefused) {
    SmtpTestServer server({.startTls = true});
    REQUIRE_SERVER(server);
    SmtpServerSettings settings = SettingsFor(server.Port());
    settings.host = "localhost";  // this machine, but the certificate names 127.0.0.1 only
    settings.trustedCaFile = server.CaFile();
    std::string error;
    EXPECT_FALSE(SendSmtpMail(settings, SampleMail(), error));
    EXPECT_NE(error.find("certificate is not valid for \"localhost\""), std::string::npos) << error;
    EXPECT_TRUE(server.Received().empty());
}

TEST(SmtpClientTest, SendEmailTakesTheAlertSettings) {
    SmtpTestServer server({.login = "mailer:s3cret-Pa55", .requireAuth = true});
    REQUIRE_SERVER(server);
    std::string error;
    EXPECT_TRUE(SendEmail("ops@example.org", "backup@example.org", "Report (Task Finished)",
                          kPassword, "mailer", true, " 127.0.0.1 ", server.Port(), "done\n", &error,
                          TlsPolicy::WhenOffered))
        << error;
    EXPECT_FALSE(SendEmail("ops@example.org", "backup@example.org", "Report", kPassword, "mailer",
                           false, "127.0.0.1", server.Port(), "done\n", &error));
    EXPECT_NE(error.find("refused the sender"), std::string::npos) << error;
    auto mails = server.Received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].login, "mailer");
    EXPECT_EQ(Header(mails[0].data, "Subject"), "Report (Task Finished)");
}

// A port that was just open and is closed now: nothing listens there.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST(SmtpClientTest, ServerDownFailsAtOnce) {
    SmtpServerSettings settings = SettingsFor(ClosedPort());
    settings.timeoutMs = 60000;
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_FALSE(SendSmtpMail(settings, SampleMail(), error));
    // A refused connection must not wait for the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(error.find("Can't connect to 127.0.0.1:"), std::string::npos) << error;
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

TEST(SmtpClientTest, SilentServerHonoursTheTimeout) {
    // The kernel completes the connection, but nobody ever reads or greets.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);

    SmtpServerSettings settings = SettingsFor(ntohs(a.sin_port));
    settings.timeoutMs = 300;
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_FALSE(SendSmtpMail(settings, SampleMail(), error));
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_NE(error.find("no answer from 127.0.0.1 within 1 second"), std::string::npos) << error;
}

// A server that follows a script: the greeting, then one reply per command it reads.
// It shows what the client does with replies a real server would not send.
class ScriptedServer {
  public:
    explicit ScriptedServer(std::vector<std::string> replies) {
        listener_ = fakes::ListenOnLoopback(port_);
        thread_ = std::thread([this, replies] {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            timeval wait{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            for (std::size_t i = 0; i < replies.size(); ++i) {
                if (i > 0) {  // the greeting comes unasked
                    std::string command;
                    char c;
                    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') command += c;
                    commands_.push_back(command);
                }
                std::string reply = replies[i] + "\r\n";
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            // Wait for the client to hang up, recording what else it sends.
            std::string rest;
            char buf[256];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                rest.append(buf, std::size_t(n));
            if (!rest.empty()) commands_.push_back(rest);
            ::close(fd);
        });
    }
    ~ScriptedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    // Valid once the client is done (the server thread has ended).
    std::vector<std::string> Commands() {
        if (thread_.joinable()) thread_.join();
        return commands_;
    }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::string> commands_;
};

TEST(SmtpClientTest, OddServerRepliesFailClearly) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::string reason;
    } cases[] = {
        {"not SMTP", {"HTTP/1.1 400 Bad Request"}, "reply that is not SMTP"},
        {"greeting refused",
         {"554 No service here"},
         "did not accept the connection: 554 No service here"},
        {"EHLO and HELO refused", {"220 hi", "500 what", "501 no"}, "refused the greeting: 501 no"},
        // Offered encryption that then fails must not fall back to plain text.
        {"STARTTLS refused",
         {"220 hi", "250-mx\r\n250-AUTH LOGIN\r\n250 STARTTLS", "454 TLS not available"},
         "refused to start it: 454 TLS not available"},
        // Replies sent ahead of the handshake would be taken as coming from inside it.
        {"reply injected before TLS",
         {"220 hi", "250-mx\r\n250 STARTTLS", "220 go ahead\r\n250 injected"},
         "sent data before the secure connection began"},
        {"mixed reply codes", {"220 hi", "250-mx\r\n550 other"}, "reply that is not SMTP"},
    };
    for (const Case& c : cases) {
        ScriptedServer server(c.replies);
        SmtpServerSettings settings = SettingsFor(server.Port());
        settings.authUse = true;
        settings.user = "mailer";
        settings.password = kPassword;
        std::string error;
        EXPECT_FALSE(SendSmtpMail(settings, SampleMail(), error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        for (const std::string& command : server.Commands()) {
            EXPECT_FALSE(command.starts_with("AUTH")) << c.name;
            EXPECT_FALSE(command.starts_with("MAIL")) << c.name;
        }
    }
}

// A server may quote what it was sent: the reason of the failure still never holds the
// password, neither as typed nor as the Base64 that AUTH LOGIN sent.
TEST(SmtpClientTest, APasswordTheServerQuotesBackIsMaskedInTheReason) {
    const std::string base64 = Base64Encode(kPassword);
    for (const std::string& quoted : {std::string(kPassword), base64}) {
        ScriptedServer server({"220 hi", "250-mx\r\n250 AUTH LOGIN", "334 VXNlcm5hbWU6",
                               "334 UGFzc3dvcmQ6", "535 bad credentials: " + quoted});
        SmtpServerSettings settings = SettingsFor(server.Port());
        settings.authUse = true;
        settings.user = "mailer";
        settings.password = kPassword;
        settings.encryption = TlsPolicy::WhenOffered;  // a plain server, allowed here
        std::string error;
        EXPECT_FALSE(SendSmtpMail(settings, SampleMail(), error));
        EXPECT_NE(error.find("bad credentials: ************"), std::string::npos) << error;
        EXPECT_EQ(error.find(kPassword), std::string::npos) << error;
        EXPECT_EQ(error.find(base64), std::string::npos) << error;
    }
}

// A server without STARTTLS: by default (and when required) the password never reaches
// it; the peer's own record of what it received is the proof.
TEST(SmtpClientTest, NoStartTlsKeepsThePasswordOffTheWire) {
    struct Case {
        const char* name;
        TlsPolicy policy;
        bool authUse;
        bool sent;
        const char* reason;
    } cases[] = {
        {"default with a password", TlsPolicy::RequiredForPassword, true, false,
         "offers no encryption (STARTTLS), and this connection must be encrypted before the "
         "password is sent. To send without encryption, set the e-mail encryption to \"when "
         "offered\""},
        {"required without a password", TlsPolicy::Required, false, false, "must be encrypted."},
        {"default without a password", TlsPolicy::RequiredForPassword, false, true, ""},
    };
    const std::string password64 = "czNjcmV0LVBhNTU=";  // kPassword in base 64
    for (const Case& c : cases) {
        ScriptedServer server({"220 hi", "250-mx\r\n250 AUTH LOGIN", "250 sender ok", "250 ok",
                               "250 ok", "354 go", "250 queued", "221 bye"});
        SmtpServerSettings settings = SettingsFor(server.Port());
        settings.authUse = c.authUse;
        settings.user = "mailer";
        settings.password = kPassword;
        settings.encryption = c.policy;
        std::string error;
        EXPECT_EQ(SendSmtpMail(settings, SampleMail(), error), c.sent) << c.name << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        for (const std::string& command : server.Commands()) {
            EXPECT_FALSE(command.starts_with("AUTH")) << c.name;
            EXPECT_EQ(command.find(password64), std::string::npos) << c.name;
            EXPECT_EQ(command.find(kPassword), std::string::npos) << c.name;
            if (!c.sent) {
                EXPECT_FALSE(command.starts_with("MAIL")) << c.name;
            }
        }
    }
}

TEST(SmtpClientTest, NoUsableRecipientOrSenderFailsBeforeConnecting) {
    struct Case {
        std::string to, from, reason;
    } cases[] = {
        {"", "a@example.org", "No recipient address is set."},
        {" , ,", "a@example.org", "No recipient address is set."},
        {"bob@example.org", "", "No sender address is set."},
        {"bob@example.org>\r\nRSET", "a@example.org", "is not a valid e-mail address"},
        {"bob@example.org", "a@example.org, b@example.org", "single address"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Port 1 on 127.0.0.1: would be refused, but the check comes first.
        SmtpServerSettings settings = SettingsFor(1);
        EXPECT_FALSE(SendSmtpMail(settings, SmtpMail{c.to, c.from, "s", "b"}, error)) << c.to;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.to << ": " << error;
    }
}

TEST(MailAddressListTest, ParsesTheForms) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> expected;  // name, address
    } cases[] = {
        {"ann@example.org", {{"", "ann@example.org"}}},
        {" Ann Smith <ann@example.org> , bob@example.org,",
         {{"Ann Smith", "ann@example.org"}, {"", "bob@example.org"}}},
        {"\"Smith, Ann\" <ann@example.org>", {{"Smith, Ann", "ann@example.org"}}},
        {"\"Say \\\"hi\\\"\" <a@b.c>", {{"Say \"hi\"", "a@b.c"}}},
        {"<bare@example.org>", {{"", "bare@example.org"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<MailAddress> result;
        std::string error;
        ASSERT_TRUE(ParseMailAddressList(c.text, result, error)) << c.text << ": " << error;
        ASSERT_EQ(result.size(), c.expected.size()) << c.text;
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_EQ(result[i].displayName, c.expected[i].first) << c.text;
            EXPECT_EQ(result[i].address, c.expected[i].second) << c.text;
        }
    }
    for (std::string bad : {"Ann Smith", "ann@example.org <", "\"open <a@b.c>", "a@b.c> extra",
                            "x <a b@c.d>", "x <a@b.c>\r\nDATA"}) {
        std::vector<MailAddress> result;
        std::string error;
        EXPECT_FALSE(ParseMailAddressList(bad, result, error)) << bad;
        EXPECT_NE(error.find("is not a valid e-mail address"), std::string::npos) << bad;
    }
}

TEST(MailAddressListTest, FormatsNamesSafely) {
    EXPECT_EQ(FormatMailAddress({"", "a@b.c"}), "a@b.c");
    EXPECT_EQ(FormatMailAddress({"Ann", "a@b.c"}), "Ann <a@b.c>");
    EXPECT_EQ(FormatMailAddress({"Smith, Ann", "a@b.c"}), "\"Smith, Ann\" <a@b.c>");
    EXPECT_EQ(FormatMailAddress({"Jörg", "a@b.c"}), "=?UTF-8?B?SsO2cmc=?= <a@b.c>");
    // Long non-ASCII text: every word short enough, no character cut in half.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "ü€";
    std::string encoded = EncodeMailHeaderWords(text);
    EXPECT_EQ(DecodeEncodedWords(encoded), text);
    std::size_t start = 0;
    for (std::size_t end; start < encoded.size(); start = end + 3) {
        end = encoded.find("\r\n ", start);
        if (end == std::string::npos) end = encoded.size();
        EXPECT_LE(end - start, 75u);
    }
}

}  // namespace
}  // namespace qb
