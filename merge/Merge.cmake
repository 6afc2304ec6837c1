# The merge engine: the frame both merges share, the request checks, the
# output path, safe output files and the plain-text merge.
plyndra_add_library(NAME plyndra_merge
  SOURCES
    MergeFrame.h MergeFrame.cpp
    MergeProgress.h MergeProgress.cpp
    MergeCommand.h MergeCommand.cpp
    MergeText.h MergeText.cpp
    Utf8Lines.h Utf8Lines.cpp
    CodePageLines.h CodePageLines.cpp
    OutputPath.h OutputPath.cpp
    OutputFile.h OutputFile.cpp
    FileSystem.h FileSystem.cpp
  LINK plyndra_codepage Qt6::Core)
