#pragma once

// Force-included into every C++ file of the Windows cross build.
//
// libjpeg-turbo's Windows jconfig.h declares `boolean` only when <rpcndr.h> has not already done
// so, and JUCE includes <windows.h> (and so <rpcndr.h>) before it includes <jpeglib.h> inside its
// own namespace. JUCE's JPEG loader then names `jpeglibNamespace::boolean`, which would not
// exist. Declaring the same type there (unsigned char, as both the Windows headers and the
// library itself use) keeps the library's ABI and needs no change to JUCE.
#if defined(__cplusplus) && defined(__MINGW32__)
namespace juce::jpeglibNamespace
{
using boolean = unsigned char;
}
#endif
