// The notices given while a test runs, for the test to read.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Notice.h"

namespace test {

struct RecordedNotices : platform::NoticeBoard {
    std::vector<std::string> texts;
    RecordedNotices() { platform::setNoticeBoard(this); }
    ~RecordedNotices() override { platform::setNoticeBoard(nullptr); }
    void notice(const std::string& text) override { texts.push_back(text); }
};

}  // namespace test
