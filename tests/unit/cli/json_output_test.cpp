/*
 * Checks the command line's JSON output. Dates become local ISO 8601 text carrying the zone's
 * offset, and a zero date becomes null. A document starts with its schema number and still
 * serializes when a string holds invalid UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "cli/JsonOutput.h"

namespace qb::cli {
namespace {

// Saves TZ before each test and restores or unsets it afterwards, calling tzset so the C library
// rereads the zone. UseZone switches zones within a test in the same way.
class JsonOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

  private:
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(JsonOutputTest, DatesCarryTheirOffsetAndNeverIsNull) {
    struct Case {
        const char* zone;
        TDateTime value;
        const char* expected;
    };
    // The two Berlin cases give the winter offset +01:00 and the summer offset +02:00. St_Johns
    // shows a half-hour offset, and UTC a leap day.
    const Case cases[] = {
        {"Europe/Berlin", EncodeDate(2026, 12, 13) + EncodeTime(9, 30, 5, 0),
         "2026-12-13T09:30:05+01:00"},
        {"Europe/Berlin", EncodeDate(2026, 7, 1) + EncodeTime(23, 0, 0, 0),
         "2026-07-01T23:00:00+02:00"},
        {"America/St_Johns", EncodeDate(2026, 1, 2) + EncodeTime(0, 0, 0, 0),
         "2026-01-02T00:00:00-03:30"},
        {"UTC", EncodeDate(2000, 2, 29) + EncodeTime(12, 0, 0, 0), "2000-02-29T12:00:00+00:00"},
    };
    for (const Case& c : cases) {
        UseZone(c.zone);
        EXPECT_EQ(JsonDate(c.value), Json(c.expected)) << c.zone;
    }
    // A TDateTime of zero stands for never and yields JSON null.
    EXPECT_TRUE(JsonDate(0).is_null());
}

TEST_F(JsonOutputTest, DocumentsStartWithTheSchemaAndSurviveInvalidUtf8) {
    Json document = JsonDocument();
    // The lone 0xFF byte is replaced in the output, while the valid two-byte sequence before it
    // passes through unchanged.
    document["name"] = std::string("caf\xC3\xA9 \xFF.txt");
    document["count"] = 3;
    EXPECT_EQ(JsonText(document),
              "{\"schema\":1,\"name\":\"caf\xC3\xA9 \xEF\xBF\xBD.txt\",\"count\":3}");
}

}  // namespace
}  // namespace qb::cli
