#pragma once

/** Why a file could not become a reference. The window and the tool each word it in their
    own language. */
enum class LoadError
{
    none,             ///< loaded, or the load was cancelled
    missingFile,      ///< no regular file at that path
    emptyFile,        ///< a regular file of no bytes at all, or a WAV or AIFF file that ends where its samples start
    unsupportedFormat ///< no reader takes it, its header cannot be true, or it holds no audio
};
