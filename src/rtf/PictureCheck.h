#pragma once
// The picture check: whether readers can make out the data of a picture group
// as a picture. Readers refuse a whole document over one picture whose data
// is of no format they know, or too short to be an image of the format its
// first bytes name, so the body output wraps such a picture in a group that
// readers with shapes skip.

#include <QtGlobal>

namespace plyndra {

enum class PictureVerdict {
    Readable,   ///< readers know the data's format, or the kind is not checked
    Unreadable, ///< the data is of no format readers know, or cannot be a whole image of it
    Undecided,  ///< the group is not complete and too little of its data is there
};

/// Whether more of the picture group may still come.
enum class PictureEnd {
    Open,  ///< more may come: Undecided while the data does not tell yet
    Final, ///< what is there is all that will be looked at
};

/// The verdict on the picture group written at [p, p + n) (its data in hex
/// digits). Readers tell the format by the data, so any known mark will do,
/// not only that of the kind the picture names; the data must then hold at
/// least the header of an image of that format (a PNG's IHDR chunk, a JPEG's
/// first segment, a metafile's header record).
PictureVerdict checkPicture(const char *p, qsizetype n, PictureEnd end = PictureEnd::Open);

} // namespace plyndra
