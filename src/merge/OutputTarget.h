#pragma once
// What stands at an output path, and so how a merge may write there:
//
//   nothing (or a dangling symbolic link)   a new file is made (the link itself replaced)
//   a regular file                          replaced by the new file, which keeps its
//                                           permission bits, its group and, for root,
//                                           its owner; refused when the user may not
//                                           write the file
//   a FIFO, a character device, a socket    written into as a stream, never replaced
//   one of the program's own descriptors    written into (/dev/stdout, /dev/fd/N,
//                                           /proc/self/fd/N)
//   a folder, a block device                refused
//
// Symbolic links at the path are followed one at a time, by the rule the
// kernel applies to links in sticky world-writable folders such as /tmp
// (protected_symlinks): such a link is followed only when it belongs to the
// folder's owner or to the user; otherwise the merge is refused. The system
// itself would not check it: the new file is renamed onto the link's target,
// and nothing is opened through the link.

#include "merge/StagingFile.h"

#include <QString>

namespace plyndra {

struct OutputTarget {
    enum class Kind {
        NewFile,     ///< `path` is where the new file goes
        RegularFile, ///< `path` is the regular file to replace, with its attributes below
        Stream,      ///< `path` is the FIFO, device or socket to write into
        Descriptor,  ///< `descriptor` is the program's own descriptor to write into
    };

    Kind kind = Kind::NewFile;
    QString path;
    int descriptor = -1;
    bool socket = false; ///< a Stream that is a socket, connected to rather than opened

    // RegularFile: what the replacement keeps.
    unsigned mode = 0; ///< permission bits
    qint64 owner = -1;
    qint64 group = -1;
};

/// What stands at `path` (relative to the current folder). Throws FileError
/// for a folder, a block device, a link that must not be followed, a chain of
/// links that does not end, and a regular file that the user may not write
/// or, in a sticky folder, may not replace.
OutputTarget findOutputTarget(const QString &path);

} // namespace plyndra
