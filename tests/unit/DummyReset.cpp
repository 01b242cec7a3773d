// Every unit test starts on a dummy backend in its default state, whatever
// the tests before it switched, so each runs alone and in any order.
#include <gtest/gtest.h>

#include "platform/dummy/Dummy.h"

namespace {

class ResetDummy : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { dummy::Reset(); }
};

const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ResetDummy);
    return true;
}();

}  // namespace
