#pragma once

// GL objects of the device scene. Only sources of this folder include this
// header; it brings the GL 4.5 core declarations (libOpenGL exports them).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstddef>
#include <string>
#include <utility>

namespace klipo {

// Deletes GL names on the GL thread: at once when called there, otherwise
// queued to it (dropped when the thread is gone, with its context).
void deleteGLObject(void (*deleter)(GLuint), GLuint name);

template <void (*Delete)(GLuint)>
class GLName {
public:
    GLName() = default;
    explicit GLName(GLuint name) : name_(name) {}
    ~GLName() { reset(); }
    GLName(GLName&& o) noexcept : name_(std::exchange(o.name_, 0)) {}
    GLName& operator=(GLName&& o) noexcept {
        if (this != &o) {
            reset();
            name_ = std::exchange(o.name_, 0);
        }
        return *this;
    }
    GLName(const GLName&) = delete;
    GLName& operator=(const GLName&) = delete;

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }
    void reset() {
        if (name_) deleteGLObject(Delete, std::exchange(name_, 0));
    }

private:
    GLuint name_ = 0;
};

namespace gldelete {
void texture(GLuint n);
void buffer(GLuint n);
void framebuffer(GLuint n);
void renderbuffer(GLuint n);
void vertexArray(GLuint n);
void program(GLuint n);
}  // namespace gldelete

using GLTextureName = GLName<gldelete::texture>;
using GLBufferName = GLName<gldelete::buffer>;
using GLFramebufferName = GLName<gldelete::framebuffer>;
using GLRenderbufferName = GLName<gldelete::renderbuffer>;
using GLVertexArrayName = GLName<gldelete::vertexArray>;
using GLProgramName = GLName<gldelete::program>;

// A 2D texture with immutable storage.
class GLTexture {
public:
    GLTexture(GLenum internalFormat, int width, int height, int levels = 1);
    GLuint id() const { return name_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }
    int levels() const { return levels_; }
    size_t bytes() const { return bytes_; }

private:
    GLTextureName name_;
    int width_ = 0, height_ = 0, levels_ = 1;
    size_t bytes_ = 0;
};

// Bytes per texel of the formats used here.
size_t glFormatBytes(GLenum internalFormat);

// Compiles and links; throws Failure with the driver's log.
GLProgramName linkProgram(const std::string& vertexSource, const std::string& fragmentSource);

}  // namespace klipo
