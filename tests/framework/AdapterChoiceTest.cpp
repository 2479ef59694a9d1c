// The render device's adapter choice over made-up adapter lists: which adapters are tried,
// which one's device is kept, and which debug lines are written.
#include "framework/RenderDevice.h"
#include "platform/gpu/detail/AdapterMemory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The 1ull makes the sizes 64-bit: 8192 * MiB is 2 to the power of 33 and would not fit in 32
// bits.
constexpr std::uint64_t MiB = 1ull << 20;

// One made-up adapter. The test turns name, memory and software into a gpu::AdapterDesc;
// creationFails is not part of the description and is read only by the callback that stands in for
// device creation.
struct FakeAdapter {
    const char* name;
    std::uint64_t memory;
    bool software;
    bool creationFails;
};

// One table row. Both tried and kept hold indices into adapters: tried lists the creation attempts
// in call order, failed ones included, and kept is empty when no device was made. debugOutput is
// the whole of stderr during the call, line ends included.
struct ChoiceCase {
    const char* what;
    std::vector<FakeAdapter> adapters;
    std::vector<std::size_t> tried;
    std::optional<std::size_t> kept;
    std::string debugOutput;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChoiceCase. A failing case is then printed by its description.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.what;
}

class AdapterChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(AdapterChoiceTest, TriesKeepsAndReports) {
    const ChoiceCase& c = GetParam();
    std::vector<gpu::AdapterDesc> descs;
    for (const FakeAdapter& a : c.adapters) {
        descs.push_back(
            {.description = a.name,
             .dedicatedVideoMemory = a.memory,
             .flags = a.software ? gpu::AdapterFlag::Software : gpu::AdapterFlag::None});
    }
    std::vector<std::size_t> tried;
    std::optional<std::size_t> lastMade; // what the caller keeps: the latest success
    // The capture spans just the call, because the output is compared whole: another write to
    // stderr in between would fail the case.
    testing::internal::CaptureStderr();
    const auto chosen = RenderDevice::chooseAdapter(descs, [&](std::size_t i) {
        // Recorded before the outcome is known, so a failed attempt counts as tried: "failure on
        // the larger keeps the earlier" expects 0 and 1 tried, and 0 kept.
        tried.push_back(i);
        if (c.adapters[i].creationFails) {
            return false;
        }
        lastMade = i;
        return true;
    });
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(chosen, c.kept);
    // The chooser may have several devices made. A caller that overwrites its device at each
    // success ends up with the right one only if the returned index is the last that succeeded.
    EXPECT_EQ(lastMade, c.kept);
    EXPECT_EQ(output, c.debugOutput);
}

// An adapter has to exceed the best one made so far, so a tie keeps the first. A failure does not
// raise that mark: after the broken 1024 MiB adapter, 512 MiB is still tried and kept, and 128 MiB
// is then below it and not tried.
INSTANTIATE_TEST_SUITE_P(
    Lists, AdapterChoiceTest,
    testing::Values(
        ChoiceCase{"no adapters", {}, {}, std::nullopt, ""},
        ChoiceCase{"software only", {{"soft", 512 * MiB, true, false}}, {}, std::nullopt, ""},
        ChoiceCase{"software skipped although larger",
                   {{"soft", 8192 * MiB, true, false}, {"hw", 256 * MiB, false, false}},
                   {1},
                   1,
                   "D3D11 capable HW: hw\n"},
        ChoiceCase{"zero memory never tried", {{"none", 0, false, false}}, {}, std::nullopt, ""},
        ChoiceCase{"larger later adapter replaces the earlier",
                   {{"small", 256 * MiB, false, false}, {"big", 1024 * MiB, false, false}},
                   {0, 1},
                   1,
                   "D3D11 capable HW: small\nD3D11 capable HW: big\n"},
        ChoiceCase{"smaller later adapter not tried",
                   {{"big", 1024 * MiB, false, false}, {"small", 256 * MiB, false, false}},
                   {0},
                   0,
                   "D3D11 capable HW: big\n"},
        ChoiceCase{"first wins a tie",
                   {{"first", 512 * MiB, false, false}, {"second", 512 * MiB, false, false}},
                   {0},
                   0,
                   "D3D11 capable HW: first\n"},
        ChoiceCase{"failure on the larger keeps the earlier",
                   {{"small", 256 * MiB, false, false}, {"big", 1024 * MiB, false, true}},
                   {0, 1},
                   0,
                   "D3D11 capable HW: small\n"},
        ChoiceCase{"failure leaves the best unchanged for later adapters",
                   {{"broken", 1024 * MiB, false, true},
                    {"mid", 512 * MiB, false, false},
                    {"low", 128 * MiB, false, false}},
                   {0, 1},
                   1,
                   "D3D11 capable HW: mid\n"},
        ChoiceCase{"every creation fails",
                   {{"a", 256 * MiB, false, true}, {"b", 512 * MiB, false, true}},
                   {0, 1},
                   std::nullopt,
                   ""},
        ChoiceCase{"description in UTF-8 reaches the wide debug line",
                   {{"GPU \xc3\xa9t\xc3\xa9 \xe2\x84\xa2", 64 * MiB, false, false}},
                   {0},
                   0,
                   "D3D11 capable HW: GPU \xc3\xa9t\xc3\xa9 \xe2\x84\xa2\n"}));

} // namespace

// ---- What the GPU layer reports, and the choice it leads to ----------------------------------

namespace {

constexpr std::uint64_t GiB = 1ull << 30;

struct FakeDevice {
    const char* name;
    VkPhysicalDeviceType type;
    std::vector<std::pair<std::uint64_t, bool>> heaps; // size, device-local
};

// Derives the sizes from Vulkan heaps through adapterMemory. The flags are not set, so even the
// CPU device is not marked as software here, and the case with kSoftware alone can expect index 0.
gpu::AdapterDesc describe(const FakeDevice& d) {
    VkPhysicalDeviceMemoryProperties memory{};
    for (const auto& [size, local] : d.heaps) {
        // memoryHeapCount starts at zero and serves as both index and count. Vulkan's array has 16
        // entries, so a fake device must not list more heaps than that.
        memory.memoryHeaps[memory.memoryHeapCount++] = {
            size, local ? VkMemoryHeapFlags(VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) : 0u};
    }
    const gpu::detail::AdapterMemory m = gpu::detail::adapterMemory(d.type, memory);
    return {
        .description = d.name, .dedicatedVideoMemory = m.dedicated, .sharedSystemMemory = m.shared};
}

const FakeDevice kIntegrated{
    "integrated", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, {{16 * GiB, true}}};
// The two device-local heaps add up to the 8 GiB expected as dedicated: 8 GiB - 256 MiB, plus 256
// MiB.
const FakeDevice kDiscrete{"discrete",
                           VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU,
                           {{8 * GiB - 256 * MiB, true}, {32 * GiB, false}, {256 * MiB, true}}};
const FakeDevice kSoftware{"software", VK_PHYSICAL_DEVICE_TYPE_CPU, {{24 * GiB, true}}};
const FakeDevice kApu{
    "apu", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, {{512 * MiB, true}, {15 * GiB, false}}};

TEST(AdapterMemoryTest, OnlyADiscreteGpusMemoryIsDedicated) {
    struct Case {
        FakeDevice device;
        std::uint64_t dedicated;
        std::uint64_t shared;
    };
    // For the devices that are not discrete, 128 MiB counts as dedicated and the rest of all heaps
    // as shared. kApu has 512 MiB + 15 GiB; less 128 MiB, that leaves 15 GiB + 384 MiB.
    for (const Case& c :
         {Case{kDiscrete, 8 * GiB, 32 * GiB}, Case{kIntegrated, 128 * MiB, 16 * GiB - 128 * MiB},
          Case{kSoftware, 128 * MiB, 24 * GiB - 128 * MiB},
          Case{kApu, 128 * MiB, 15 * GiB + 384 * MiB}}) {
        const gpu::AdapterDesc desc = describe(c.device);
        EXPECT_EQ(desc.dedicatedVideoMemory, c.dedicated) << c.device.name;
        EXPECT_EQ(desc.sharedSystemMemory, c.shared) << c.device.name;
    }
}

TEST(AdapterMemoryTest, TheDiscreteGpuWinsWhereverItIsListed) {
    struct Case {
        std::vector<FakeDevice> devices;
        std::size_t chosen;
    };
    // With kIntegrated first, its 128 MiB is kept until the 8 GiB of kDiscrete exceeds it, so
    // index 1 wins. In the other order 128 MiB does not exceed 8 GiB, and index 0 stays.
    for (const Case& c :
         {Case{{kIntegrated, kDiscrete}, 1}, Case{{kDiscrete, kIntegrated}, 0},
          Case{{kApu, kDiscrete, kSoftware}, 1}, Case{{kIntegrated}, 0}, Case{{kSoftware}, 0}}) {
        std::vector<gpu::AdapterDesc> descs;
        for (const FakeDevice& d : c.devices) {
            descs.push_back(describe(d));
        }
        // Keeps the chooser's debug lines out of the test's output. GoogleTest allows one stderr
        // capture at a time, so each pass ends its own before the next begins.
        testing::internal::CaptureStderr();
        const auto chosen = RenderDevice::chooseAdapter(descs, [](std::size_t) { return true; });
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(chosen, c.chosen) << c.devices.size() << " devices, first " << c.devices[0].name;
    }
}

} // namespace
