#include "DescriptorCheck.h"

#include "EventPump.h"
#include "OpenDescriptors.h"
#include "TestProgram.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

bool exempt = false;

class DescriptorCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        exempt = false;
        FBefore = OpenFds();
    }

    // Runs after the test's fixture is gone; a failure here is the test's.
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (exempt) return;
        const int before = static_cast<int>(FBefore.size());
        if (PumpUntil([&] { return OpenFdCount() <= before; })) return;
        std::string added;
        for (const auto& [fd, target] : OpenFds())
            if (auto was = FBefore.find(fd); was == FBefore.end() || was->second != target)
                added += " " + std::to_string(fd) + "=" + target;
        ADD_FAILURE() << "the test leaves open descriptors it did not find:" << added;
    }

    std::map<int, std::string> FBefore;
};

[[maybe_unused]] const bool kRegistered = TestProgram::AddListener([] { return new DescriptorCheck; });

} // namespace

void ExemptFromDescriptorCheck(const char* why) {
    exempt = true;
    ::testing::Test::RecordProperty("descriptor_check_exempt", why);
}
