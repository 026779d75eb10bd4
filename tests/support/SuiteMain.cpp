// The main of the test programs that CTest runs a suite at a time (cmake/TestSuites.cmake): a run in
// which every selected test was skipped (a tool that is not installed) exits with 77, which CTest
// shows as skipped rather than passed; any failure still fails the run. Under CI (CI=true, which
// .ci/run sets) nothing may be skipped: a skipped test fails the run instead, naming itself.

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true" && run.skipped_test_count() > 0)
    {
        for (int s = 0; s < run.total_test_suite_count(); ++s)
        {
            const testing::TestSuite& suite = *run.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t)
                if (suite.GetTestInfo(t)->result()->Skipped())
                    std::fprintf(stderr,
                                 "%s.%s was skipped, and nothing may skip under CI: it fails\n",
                                 suite.name(),
                                 suite.GetTestInfo(t)->name());
        }
        return 1;
    }
    if (result == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        return 77;
    return result;
}
