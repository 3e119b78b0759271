// The open-file limit every program raises at start.
#include "OpenFileLimit.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/resource.h>

namespace {

// Puts the limit back as it was found, whatever a test did to it.
class TLimitRestorer {
public:
    TLimitRestorer() { FOk = ::getrlimit(RLIMIT_NOFILE, &FSaved) == 0; }
    ~TLimitRestorer() {
        if (FOk)
            (void)::setrlimit(RLIMIT_NOFILE, &FSaved);
    }
    TLimitRestorer(const TLimitRestorer&) = delete;
    TLimitRestorer& operator=(const TLimitRestorer&) = delete;
    [[nodiscard]] bool Ok() const { return FOk; }
    [[nodiscard]] const rlimit& Saved() const { return FSaved; }

private:
    rlimit FSaved{};
    bool FOk = false;
};

rlimit Current() {
    rlimit l{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &l), 0);
    return l;
}

TEST(OpenFileLimit, SoftLimitBelowTheHardOneIsRaisedToIt) {
    TLimitRestorer restore;
    ASSERT_TRUE(restore.Ok());
    const rlim_t hard = restore.Saved().rlim_max;
    if (hard == RLIM_INFINITY)
        GTEST_SKIP() << "no number to raise the soft limit to";
    ASSERT_GT(hard, 256u) << "the test needs room under the hard limit";
    rlimit low{256, hard};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    const TOpenFileLimit got = RaiseOpenFileLimit();
    EXPECT_EQ(Current().rlim_cur, hard);
    EXPECT_EQ(Current().rlim_max, hard);
    EXPECT_EQ(got.Error, 0);
    EXPECT_EQ(got.Before, 256u);
    EXPECT_EQ(got.After, hard);
    EXPECT_FALSE(OpenFileLimitShort(got));
    EXPECT_EQ(DescribeOpenFileLimit(got),
              "open files: soft limit raised from 256 to " + std::to_string(hard));
}

// A soft limit already at the hard one (a service unit setting both) is left alone and said to be so.
TEST(OpenFileLimit, SoftLimitAtTheHardOneStays) {
    TLimitRestorer restore;
    ASSERT_TRUE(restore.Ok());
    const rlim_t hard = restore.Saved().rlim_max;
    rlimit full{hard, hard};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &full), 0);

    const TOpenFileLimit got = RaiseOpenFileLimit();
    EXPECT_EQ(Current().rlim_cur, hard);
    EXPECT_EQ(got.Before, hard);
    EXPECT_EQ(got.After, hard);
    EXPECT_FALSE(OpenFileLimitShort(got));
    EXPECT_EQ(DescribeOpenFileLimit(got),
              "open files: soft limit stays at " + std::to_string(hard) + " (hard limit)");
}

// What the log says when the limit could not be raised, from the recorded result.
TEST(OpenFileLimit, FailureIsDescribedWithItsCause) {
    TOpenFileLimit refused;
    refused.Before = refused.After = 1024;
    refused.Hard = 4096;
    refused.Error = EPERM;
    EXPECT_TRUE(OpenFileLimitShort(refused));
    EXPECT_EQ(DescribeOpenFileLimit(refused), "open files: soft limit stays at 1024, not raised to the hard "
                                              "limit of 4096: Operation not permitted");

    TOpenFileLimit unreadable;
    unreadable.Error = EINVAL;
    EXPECT_EQ(DescribeOpenFileLimit(unreadable), "open files: the limit cannot be read: Invalid argument");
}

} // namespace
