#pragma once
// The picture check: whether readers can make out the data of a picture group
// as a picture. Readers refuse a whole document over one picture whose data
// is of no format they know, so the body output wraps such a picture in a
// group that readers with shapes skip.

#include <QtGlobal>

namespace plyndra {

enum class PictureVerdict {
    Readable,   ///< readers know the data's format, or the kind is not checked
    Unreadable, ///< the data is of no format readers know
    Undecided,  ///< the group is not complete and too little of its data is there
};

/// The verdict on the picture group written at [p, p + n) (its data in hex
/// digits). Readers tell the format by the data, so any known mark will do,
/// not only that of the kind the picture names.
PictureVerdict checkPicture(const char *p, qsizetype n);

} // namespace plyndra
