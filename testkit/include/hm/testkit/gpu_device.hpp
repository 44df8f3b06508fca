// The machine's GPU device for tests (llvmpipe in CI), with the adapter's
// largest 2D texture allowed; a test cannot go on without one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "hm/gfx/gpu/gpu.hpp"

namespace hm::testkit {

inline gfx::Device test_gpu_device() {
    gfx::Instance instance;
    auto adapter = instance.request_adapter({gfx::PowerPreference::HighPerformance, false, nullptr});
    if (!adapter) ADD_FAILURE() << "no gpu adapter: " << adapter.error();
    if (!adapter) std::abort();
    gfx::DeviceDescriptor desc;
    desc.label = "test";
    desc.required_limits.max_texture_dimension_2d = adapter->limits().max_texture_dimension_2d;
    auto device = adapter->request_device(desc);
    if (!device) ADD_FAILURE() << "no gpu device: " << device.error();
    if (!device) std::abort();
    return *device;
}

}  // namespace hm::testkit
