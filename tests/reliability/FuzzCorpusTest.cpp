// The fuzzers' inputs as tests: every input kept in the repository for the two fuzz targets
// (tests/fuzz/corpus: the seeds and what the fuzzers found that reaches new code;
// tests/fuzz/regressions: the inputs that once broke a property) is run through the same
// checks as the fuzz targets, in the normal build and under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzChecks.h"
#include "reliability/ReliabilityHelpers.h"

namespace {

struct FuzzInput {
    std::string target;  // "machine_json", "text_to_number"
    std::string path;
    std::string name;  // for the test's name: kind, target and file name, letters and digits
};

void PrintTo(const FuzzInput& input, std::ostream* out) {
    *out << input.path;
}

std::vector<FuzzInput> Inputs(const char* kind) {
    std::vector<FuzzInput> inputs;
    const std::filesystem::path root =
        std::filesystem::path(STAVREL_SOURCE_DIR) / "tests/fuzz" / kind;
    for (const char* target : {"machine_json", "text_to_number"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(root / target, error)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            std::string name = std::string(target) + "_" + entry.path().filename().string();
            std::replace_if(
                name.begin(), name.end(),
                [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
            inputs.push_back({target, entry.path().string(), name});
        }
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const FuzzInput& a, const FuzzInput& b) { return a.path < b.path; });
    return inputs;
}

std::string Check(const FuzzInput& input) {
    const std::string bytes = Reliability::FileBytes(input.path);
    if (input.target == "text_to_number") {
        return FuzzChecks::CheckTextToNumber(bytes);
    }
    Reliability::TempFolder folder;
    return FuzzChecks::CheckMachineDescription(bytes, folder.path());
}

class FuzzRegression : public ::testing::TestWithParam<FuzzInput> {};

// One test per input that once broke a property, named after it.
TEST_P(FuzzRegression, PropertiesHold) {
    EXPECT_EQ(Check(GetParam()), "") << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, ::testing::ValuesIn(Inputs("regressions")),
                         [](const ::testing::TestParamInfo<FuzzInput>& info) {
                             return info.param.name;
                         });

// The corpora, many small inputs, in one test per target.
class FuzzCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzCorpus, PropertiesHoldForEveryInput) {
    size_t count = 0;
    for (const FuzzInput& input : Inputs("corpus")) {
        if (input.target != GetParam()) {
            continue;
        }
        ++count;
        EXPECT_EQ(Check(input), "") << input.path;
    }
    EXPECT_GT(count, 0u) << "no corpus for " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values(std::string("machine_json"),
                                           std::string("text_to_number")),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
