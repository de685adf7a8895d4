#include "render/devicescene/GLRenderThread.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "render/devicescene/GLObjects.hpp"
#include "render/devicescene/GLSharedState.hpp"

namespace klipo {

namespace {

// The running GL thread, for GL names released elsewhere.
std::mutex gRunningMutex;
GLRenderThread* gRunning = nullptr;
thread_local bool tOnGLThread = false;

}  // namespace

struct GLRenderThread::Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;

    bool make() {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) return false;
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) return false;
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display, &major, &minor)) {
            display = EGL_NO_DISPLAY;
            return false;
        }
        const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
        if (!extensions || !std::strstr(extensions, "EGL_KHR_surfaceless_context") ||
            !std::strstr(extensions, "EGL_KHR_no_config_context") || !eglBindAPI(EGL_OPENGL_API))
            return false;
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT) return false;
        return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
    }

    ~Context() {
        if (display == EGL_NO_DISPLAY) return;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        eglReleaseThread();
    }
};

namespace {

// The process's thread, or null once tried and failed. Never destroyed: the
// last reference may go on any thread at any time (a paint finishing while
// the process exits), and none may join the thread or free it there.
struct SharedThread {
    std::mutex mutex;
    std::shared_ptr<GLRenderThread> instance;
    bool attempted = false;
};

SharedThread& sharedThread() {
    static SharedThread* const shared = new SharedThread();
    return *shared;
}

}  // namespace

// The fallback for a program that never called stopShared: stopped with the
// statics, dropping what is queued then.
struct GLRenderThread::ExitStop {
    GLRenderThread* thread;
    ~ExitStop() { thread->stop(); }
};

std::shared_ptr<GLRenderThread> GLRenderThread::shared() {
    SharedThread& shared = sharedThread();
    std::lock_guard lock(shared.mutex);
    if (!shared.attempted) {
        shared.attempted = true;
        std::unique_ptr<GLRenderThread> thread(new GLRenderThread());
        if (thread->start()) {
            shared.instance = std::shared_ptr<GLRenderThread>(thread.release(), [](GLRenderThread*) {});
            static const ExitStop stop{shared.instance.get()};
        }
    }
    return shared.instance;
}

void GLRenderThread::stopShared() { stopSharedWithin(std::nullopt); }

bool GLRenderThread::stopSharedWithin(std::optional<std::chrono::milliseconds> patience) {
    std::shared_ptr<GLRenderThread> thread;
    {
        SharedThread& shared = sharedThread();
        std::lock_guard lock(shared.mutex);
        // None is made after this either.
        shared.attempted = true;
        thread = shared.instance;
    }
    return !thread || thread->stopWithin(patience);
}

bool GLRenderThread::isCurrent() { return tOnGLThread; }

GLRenderThread::GLRenderThread() = default;

bool GLRenderThread::start() {
    std::promise<bool> started;
    auto result = started.get_future();
    thread_ = std::thread([this, p = std::move(started)]() mutable { run(std::move(p)); });
    if (result.get()) {
        std::lock_guard lock(gRunningMutex);
        gRunning = this;
        return true;
    }
    thread_.join();
    return false;
}

GLRenderThread::~GLRenderThread() { stop(); }

void GLRenderThread::stop() { stopWithin(std::nullopt); }

bool GLRenderThread::stopWithin(std::optional<std::chrono::milliseconds> patience) {
    {
        std::lock_guard lock(gRunningMutex);
        if (gRunning == this) gRunning = nullptr;
    }
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    // Outside the lock: what a dropped task held may post again as it goes
    // (a frame chain moving on), and is dropped in turn.
    dropped.clear();
    std::lock_guard join(joinMutex_);
    if (!thread_.joinable()) return true;
    // The process left from a task of this thread: the loop stops after it.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return true;
    }
    if (patience) {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, *patience, [this] { return ended_; })) return false;
    }
    thread_.join();
    return true;
}

void GLRenderThread::post(std::function<void()> task) {
    std::function<void()> dropped;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            dropped = std::move(task);
        else
            queue_.push_back(std::move(task));
    }
    // A dropped task goes outside the lock, as in stop().
    if (!dropped) wake_.notify_one();
}

GLSharedState& GLRenderThread::state() { return *state_; }

void GLRenderThread::run(std::promise<bool> started) {
    tOnGLThread = true;
    struct Ended {
        GLRenderThread& thread;
        ~Ended() {
            {
                std::lock_guard lock(thread.mutex_);
                thread.ended_ = true;
            }
            thread.wake_.notify_all();
        }
    } ended{*this};
    auto context = std::make_unique<Context>();
    if (!context->make()) {
        started.set_value(false);
        return;
    }
    context_ = std::move(context);
    if (const GLubyte* name = glGetString(GL_RENDERER)) rendererName_ = reinterpret_cast<const char*>(name);
    state_ = std::make_unique<GLSharedState>();
    started.set_value(true);
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) break;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A task reports through its own future; nothing may stop the loop.
        }
    }
    state_.reset();
    context_.reset();
}

void deleteGLObject(void (*deleter)(GLuint), GLuint name) {
    if (tOnGLThread) {
        deleter(name);
        return;
    }
    std::lock_guard lock(gRunningMutex);
    if (gRunning) gRunning->post([deleter, name] { deleter(name); });
}

}  // namespace klipo
