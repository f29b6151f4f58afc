#pragma once

// The station's font: 宋体 where it is installed, otherwise a CJK font the
// system has, so that every window draws the plates and captions alike.
//
// Threads: the window thread (QFont). Failure: none; Qt falls back further.

#include <QFont>

namespace gs {

QFont SongTi(int pixelSize, bool bold = false);

}  // namespace gs
