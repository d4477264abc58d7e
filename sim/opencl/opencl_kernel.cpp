/*
 * Compiles OpenCL C kernels through the platform's CPU device and runs them directly on the
 * caller's memory. Get looks up or builds a kernel by source and options, and Run binds the
 * arguments, launches and waits until the results are visible in host memory. One process-wide
 * platform supplies the device, context, queue and mutex. That mutex covers both building and
 * running, so launches happen one at a time. Failures surface as std::runtime_error.
 */
#include "sim/opencl/opencl_kernel.h"

#include <CL/cl.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// The platform's compiler keeps memory until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook by name and reads one suppression per line; leaks with a
    // matching library in their stack are not reported.
    return "leak:libpocl\nleak:libLLVM\nleak:libclang-cpp\nleak:libOpenCL\nleak:libhwloc\n";
}

namespace NUVRA::sim {
namespace {

void Check(cl_int status, const char* action)
{
    if (status != CL_SUCCESS) {
        throw std::runtime_error(std::string("OpenCL could not ") + action + ": error " + std::to_string(status));
    }
}

/// Calls an OpenCL function that returns an object and reports its status through its last argument.
template <class Function, class... Arguments>
auto Make(const char* action, Function function, Arguments... arguments)
{
    // The arguments are passed on with their deduced types, so callers spell out literals such as
    // 1u or cl_bool{CL_TRUE}.
    cl_int status = CL_SUCCESS;
    const auto object = function(arguments..., &status);
    Check(status, action);
    return object;
}

/// Calls an OpenCL function that answers a question with a text.
template <class Function, class... Arguments>
std::string ReadText(Function function, Arguments... arguments)
{
    // The first call asks only for the size, which includes the terminating zero; the second fills
    // the string.
    size_t size = 0;
    Check(function(arguments..., 0, nullptr, &size), "measure a text");
    std::string text(size, '\0');
    Check(function(arguments..., size, text.data(), nullptr), "read a text");
    // Going through the C string drops the terminating zero that the size counted.
    return text.c_str();
}

// The release function is part of the type. An integral_constant converts to its function pointer
// when called, so the deleter needs no state, and unique_ptr skips it for null.
template <class Handle, cl_int (*Release)(Handle)>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, std::integral_constant<decltype(Release), Release>>;

struct Platform {
    Platform()
    {
        // Run kernels on the calling thread: they are small, and the tests already run side by side.
        setenv("POCL_DEVICES", "basic", 0);
        cl_platform_id platform = nullptr;
        Check(clGetPlatformIDs(1, &platform, nullptr), "find a platform (is PoCL installed?)");
        Check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_CPU, 1, &device, nullptr), "find a CPU device");
        context = Make("create a context", clCreateContext, nullptr, 1u, &device, nullptr, nullptr);
        // No properties means an in-order queue. LaunchBuffers::Finish relies on that: its maps
        // wait for the launch queued before them.
        queue = Make("create a queue", clCreateCommandQueue, context, device, cl_command_queue_properties{0});
    }

    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    // Serialises the kernel cache, the queue and the argument state of the kernels. It is not
    // recursive.
    std::mutex mutex;
};

/// The buffers of one launch. Memory that is bound twice is one buffer.
class LaunchBuffers {
public:
    explicit LaunchBuffers(const Platform& platform) : platform_(platform) {}

    cl_mem Wrap(std::span<std::byte> memory)
    {
        if (memory.empty()) {
            // An empty range becomes a null buffer, because OpenCL refuses to create one of size
            // zero.
            return nullptr;
        }
        // The key is address and size together, so the same start with another length makes a
        // separate buffer.
        auto& buffer = buffers_[{memory.data(), memory.size()}];
        if (!buffer) {
            // The buffer works on the caller's memory, which must therefore stay in place until
            // the launch is finished.
            buffer.reset(Make("wrap a buffer", clCreateBuffer, platform_.context, cl_mem_flags{CL_MEM_USE_HOST_PTR},
                              memory.size(), memory.data()));
        }
        return buffer.get();
    }

    /// Waits until what the launch wrote is in the wrapped memory.
    void Finish() const
    {
        for (const auto& [memory, buffer] : buffers_) {
            // With a host pointer the device may still hold the newest contents elsewhere. A
            // blocking map for reading brings them back into the caller's memory.
            void* mapped = Make("map a buffer", clEnqueueMapBuffer, platform_.queue, buffer.get(), cl_bool{CL_TRUE},
                                cl_map_flags{CL_MAP_READ}, size_t{0}, memory.second, 0u, nullptr, nullptr);
            Check(clEnqueueUnmapMemObject(platform_.queue, buffer.get(), mapped, 0, nullptr, nullptr), "unmap");
        }
        // Completes the unmaps, and is the only wait when a launch has no buffers.
        Check(clFinish(platform_.queue), "finish a launch");
    }

private:
    const Platform& platform_;
    std::map<std::pair<std::byte*, size_t>, Owned<cl_mem, clReleaseMemObject>> buffers_;
};

class CompiledKernel final : public OpenClKernel {
public:
    CompiledKernel(Platform& platform, const std::string& source, const std::string& options) : platform_(platform)
    {
        Build(source, options);
        cl_kernel kernel = nullptr;
        // There is room for one handle, so a program with several kernels makes the call fail.
        Check(clCreateKernelsInProgram(program_.get(), 1, &kernel, nullptr), "find the program's only kernel");
        kernel_.reset(kernel);
        name_ = ReadText(clGetKernelInfo, kernel, cl_kernel_info{CL_KERNEL_FUNCTION_NAME});
        Check(clGetKernelWorkGroupInfo(kernel, platform.device, CL_KERNEL_COMPILE_WORK_GROUP_SIZE, sizeof local_,
                                       local_.data(), nullptr),
              "read the work-group size");
        // A kernel without a required work-group size reports zeros. Run needs the size to turn
        // groups into work items.
        if (local_[0] == 0) {
            throw std::runtime_error(name_ + " does not declare its work-group size");
        }
        ReadSignature();
    }

    std::string_view Name() const override { return name_; }
    size_t ArgumentCount() const override { return isBuffer_.size(); }

    void Run(std::span<const uint32_t> arguments, const BufferResolver& resolve,
             std::array<uint32_t, 3> groups) const override
    {
        if (arguments.size() != ArgumentCount()) {
            throw std::runtime_error(name_ + " takes " + std::to_string(ArgumentCount()) + " arguments, not " +
                                     std::to_string(arguments.size()));
        }
        // A launch with a zero dimension does nothing. The argument count is checked first, so a
        // mismatch throws even then.
        if (std::ranges::count(groups, 0u) != 0) {
            return;
        }
        // Arguments are state of the shared kernel object, so the lock spans everything from the
        // first binding to the end of the launch. The resolver runs under it and must not call Get
        // or Run, which would wait for themselves.
        const std::scoped_lock lock(platform_.mutex);
        LaunchBuffers buffers(platform_);
        for (cl_uint i = 0; i < arguments.size(); ++i) {
            if (isBuffer_[i]) {
                const cl_mem buffer = buffers.Wrap(resolve(arguments[i]));
                Check(clSetKernelArg(kernel_.get(), i, sizeof(cl_mem), &buffer), "bind a buffer");
            } else {
                // Each scalar is one dword; OpenCL rejects it for a parameter of another size.
                Check(clSetKernelArg(kernel_.get(), i, sizeof(uint32_t), &arguments[i]), "set a scalar");
            }
        }
        // OpenCL counts work items, not groups: 3 groups of 8 make a global size of 24.
        const std::array global{groups[0] * local_[0], groups[1] * local_[1], groups[2] * local_[2]};
        Check(clEnqueueNDRangeKernel(platform_.queue, kernel_.get(), 3, nullptr, global.data(), local_.data(), 0,
                                     nullptr, nullptr),
              "launch a kernel");
        buffers.Finish();
    }

private:
    void Build(const std::string& source, const std::string& options)
    {
        const char* text = source.c_str();
        program_.reset(Make("create a program", clCreateProgramWithSource, platform_.context, 1u, &text, nullptr));
        // Without -cl-kernel-arg-info, ReadSignature could not query the address spaces. The -w
        // silences warnings.
        const std::string allOptions = "-cl-std=CL1.2 -cl-kernel-arg-info -w " + options;
        if (clBuildProgram(program_.get(), 1, &platform_.device, allOptions.c_str(), nullptr, nullptr) != CL_SUCCESS) {
            throw std::runtime_error("A kernel does not compile with \"" + options + "\":\n" +
                                     ReadText(clGetProgramBuildInfo, program_.get(), platform_.device,
                                              cl_program_build_info{CL_PROGRAM_BUILD_LOG}));
        }
    }

    void ReadSignature()
    {
        cl_uint count = 0;
        Check(clGetKernelInfo(kernel_.get(), CL_KERNEL_NUM_ARGS, sizeof count, &count, nullptr), "count arguments");
        for (cl_uint i = 0; i < count; ++i) {
            cl_kernel_arg_address_qualifier space = 0;
            Check(clGetKernelArgInfo(kernel_.get(), i, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof space, &space, nullptr),
                  "inspect an argument");
            // Only private parameters are plain values; those in any other address space are bound
            // as buffers.
            isBuffer_.push_back(space != CL_KERNEL_ARG_ADDRESS_PRIVATE);
        }
    }

    Platform& platform_;
    Owned<cl_program, clReleaseProgram> program_;
    // Declared after the program, so it is released first.
    Owned<cl_kernel, clReleaseKernel> kernel_;
    std::string name_;
    std::array<size_t, 3> local_{};
    std::vector<bool> isBuffer_;
};

} // namespace

const OpenClKernel& OpenClKernel::Get(std::string_view source, std::string_view options)
{
    // Never destroyed: the platform's own libraries may be gone by the time that static objects are.
    static auto& platform = *new Platform;
    static auto& kernels = *new std::map<std::pair<std::string, std::string>, CompiledKernel>;

    // The source may carry bytes after a zero. OpenCL reads only up to that zero, so cutting there
    // gives equal programs one cache entry.
    const std::pair<std::string, std::string> key(source.substr(0, source.find('\0')), options);
    const std::scoped_lock lock(platform.mutex);
    // The kernel is built only if the key is new. If building throws, nothing is stored and a
    // later call tries again. Map nodes do not move, so the returned reference stays valid as the
    // cache grows.
    return kernels.try_emplace(key, platform, key.first, key.second).first->second;
}

} // namespace NUVRA::sim
