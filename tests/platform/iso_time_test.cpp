// Times typed by users (command-line record filters, the line dashboard's
// queries) turned into the stored UTC form, one way for both.
#include <gtest/gtest.h>

#include "platform/iso_time.h"

namespace velcor {
namespace {

TEST(IsoTime, TimesBecomeTheStoredUtcFormAndOthersAreRefused) {
    const struct {
        const char* text;
        const char* stored;  // nullptr: refused
    } cases[] = {
        {"2026-12-13", "2026-12-13T00:00:00.000Z"},
        {"2026-12-13T08:00:00Z", "2026-12-13T08:00:00.000Z"},
        {"2026-12-13T08:00:00", "2026-12-13T08:00:00.000Z"},  // no zone: UTC, whatever TZ says
        {"2026-12-13T08:00:00.250Z", "2026-12-13T08:00:00.250Z"},
        {"2026-12-13T08:00:00+08:00", "2026-12-13T00:00:00.000Z"},
        {"2026-12-13T01:00:00-02:30", "2026-12-13T03:30:00.000Z"},
        {"1970-01-01", "1970-01-01T00:00:00.000Z"},
        {"1969-12-31T23:59:59Z", nullptr},  // before the stored form compares as text
        {"2026-13-01", nullptr},
        {"2026-12-13T25:00:00Z", nullptr},
        {"yesterday", nullptr},
        {"", nullptr},
        {"2026-12-13 08:00:00 garbage", nullptr},
    };
    qputenv("TZ", "Asia/Shanghai");
    for (const auto& c : cases) {
        QString stored = QStringLiteral("untouched");
        const bool ok = ParseIsoTime(QString::fromUtf8(c.text), stored);
        EXPECT_EQ(ok, c.stored != nullptr) << c.text;
        if (c.stored != nullptr) EXPECT_EQ(stored.toStdString(), c.stored) << c.text;
        else EXPECT_EQ(stored, QStringLiteral("untouched")) << c.text;
    }
}

}  // namespace
}  // namespace velcor
