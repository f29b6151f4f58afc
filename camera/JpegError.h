#pragma once

// libjpeg reports errors through a callback that must not return. This one
// jumps back to the setjmp of the caller; only plain C objects may live in
// the caller's frame between setjmp and the libjpeg calls, so that the jump
// skips no destructor.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace gs {

struct JpegError {
    jpeg_error_mgr manager;  // first member: libjpeg's err pointer points at the whole object
    std::jmp_buf jump;
};

inline void JumpOnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Sets up error as the error manager of a libjpeg object.
inline jpeg_error_mgr* UseJumpingErrors(JpegError& error) {
    jpeg_error_mgr* manager = jpeg_std_error(&error.manager);
    manager->error_exit = JumpOnJpegError;
    return manager;
}

}  // namespace gs
