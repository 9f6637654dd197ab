/*
 * Takes a snapshot of the counted descriptors when a test starts and measures the test's end
 * against it. The listener enrols itself during static initialization, so a program gets the check
 * by linking this code. The `exempt` flag joins the listener to the free function that tests call;
 * it lasts for one test, because the next start clears it.
 */
#include "DescriptorCheck.h"

#include "EventPump.h"
#include "OpenDescriptors.h"
#include "TestProgram.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

bool exempt = false;
// The open descriptors that count.
std::map<int, std::string> Counted() {
    std::map<int, std::string> fds = OpenFds();
    std::erase_if(fds, [](const auto& fd) { return IsIgnoredDescriptor(fd.second); });
    return fds;
}

class DescriptorCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        exempt = false;
        before_ = Counted();
    }

    // Runs after the test's fixture is gone; a failure here is the test's.
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (exempt) return;
        const int before = static_cast<int>(before_.size());
        // The number of descriptors decides: a test that closes one and opens another passes.
        if (PumpUntil([&] { return static_cast<int>(Counted().size()) <= before; })) return;
        std::string added;
        // Compares targets too, so a reused number pointing elsewhere is listed.
        for (const auto& [fd, target] : Counted())
            if (auto was = before_.find(fd); was == before_.end() || was->second != target)
                added += " " + std::to_string(fd) + "=" + target;
        ADD_FAILURE() << "the test leaves open descriptors it did not find:" << added;
    }

    std::map<int, std::string> before_;
};

[[maybe_unused]] const bool kRegistered = TestProgram::AddListener([] { return new DescriptorCheck; });

} // namespace

void ExemptFromDescriptorCheck(const char* why) {
    exempt = true;
    ::testing::Test::RecordProperty("descriptor_check_exempt", why);
}
