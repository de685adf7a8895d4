/*
 * Creates the textures and shader programs of the device scene and supplies the delete functions
 * that the GLName handles are built on. A new name goes straight into a handle, whose reset passes
 * the matching delete function to deleteGLObject, so a handle may be dropped on another thread.
 * Creating is different: the texture constructor and linkProgram call GL directly and need the
 * context current on the calling thread. A shader that fails to compile or link ends in a Failure
 * carrying the driver's log, thrown once the raw names made so far are deleted.
 */
#include "render/devicescene/GLObjects.hpp"

#include <vector>

#include "core/support/Failure.hpp"

namespace klipo {

namespace gldelete {
// GLName takes its deleter as a template argument of type void (*)(GLuint), while the GL calls
// here, apart from glDeleteProgram, want a count and an array. These wrappers give them one shape.
void texture(GLuint n) { glDeleteTextures(1, &n); }
void buffer(GLuint n) { glDeleteBuffers(1, &n); }
void framebuffer(GLuint n) { glDeleteFramebuffers(1, &n); }
void renderbuffer(GLuint n) { glDeleteRenderbuffers(1, &n); }
void vertexArray(GLuint n) { glDeleteVertexArrays(1, &n); }
void program(GLuint n) { glDeleteProgram(n); }
}  // namespace gldelete

size_t glFormatBytes(GLenum internalFormat) {
    switch (internalFormat) {
        case GL_RGBA16F: return 8;
        case GL_RGBA32F: return 16;
        case GL_DEPTH_COMPONENT32F: return 4;
        // Any format not listed also counts as 4 bytes, so a new format of another size needs its
        // own case or bytes() will be off.
        default: return 4;  // RGBA8, depth 24 + stencil 8
    }
}

GLTexture::GLTexture(GLenum internalFormat, int width, int height, int levels)
    : width_(width), height_(height), levels_(levels) {
    GLuint id = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &id);
    name_ = GLTextureName(id);
    // Allocates every level at once and leaves the texels undefined. GL rejects more levels than
    // the larger side can be halved into, for example 11 for 1024 × 512.
    glTextureStorage2D(id, levels, internalFormat, width, height);
    // Widened before multiplying, so a large texture does not overflow int.
    size_t level = size_t(width) * size_t(height) * glFormatBytes(internalFormat);
    // Each mip level holds a quarter of the one before, and 1 + 1/4 + 1/16 + … tends to 4/3. A
    // 1024 × 1024 GL_RGBA16F texture counts 8388608 bytes with one level and 11184810 with more.
    // This is an estimate: two levels really take 5/4, yet are counted as 4/3 too.
    bytes_ = levels > 1 ? level * 4 / 3 : level;
}

namespace {

GLuint compile(GLenum type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    // With null for the lengths, GL reads the text up to its terminating zero.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The extra zeroed byte keeps the text terminated even when the driver reports a log of
        // length 0.
        std::vector<char> log(static_cast<size_t>(length) + 1);
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        glDeleteShader(shader);
        throw Failure(std::string("A device scene shader did not compile: ") + log.data());
    }
    return shader;
}

}  // namespace

GLProgramName linkProgram(const std::string& vertexSource, const std::string& fragmentSource) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
    GLuint fs = 0;
    try {
        fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
    } catch (...) {
        // The vertex shader is still a bare name with no handle to free it, so it has to be
        // deleted here before the exception moves on.
        glDeleteShader(vs);
        throw;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A shader attached to a program is only marked for deletion and goes when the program does,
    // so both can be released here whether or not the link succeeded.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::vector<char> log(static_cast<size_t>(length) + 1);
        glGetProgramInfoLog(program, length, nullptr, log.data());
        glDeleteProgram(program);
        throw Failure(std::string("A device scene shader did not link: ") + log.data());
    }
    return GLProgramName(program);
}

}  // namespace klipo
