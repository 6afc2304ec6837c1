# The Debian package of the programs and everything data/ installs:
# `cpack -G DEB` in a build tree (scripts/package.sh builds one and runs it).
# dpkg-shlibdeps finds the libraries the programs link; what they load at
# run time without linking it is named below.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plyndra)
set(CPACK_PACKAGE_VENDOR "The Plyndra developers")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://plyndra.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "merge text and RTF files into one file")
# The long description, in lines as Debian shows them.
set(CPACK_PACKAGE_DESCRIPTION [=[
Plyndra joins many text documents into one file. Drop .txt and .rtf files
on its window, put them in order, choose whether each file gets a line with
its name before it and an empty line after it, and merge.
A .txt output is plain text in the system code page; an .rtf output is one
RTF document that keeps every input's formatting. plyndra-merge does the
same from the command line.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Plyndra maintainers <maintainers@plyndra.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt opens windows through a platform plugin (xcb, wayland) that it loads at
# run time; libqt6gui6 only recommends it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The window's Chinese texts need a CJK font; Qt's own dialogs are Chinese
# with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-zenhei, qt6-translations-l10n")

include(CPack)
