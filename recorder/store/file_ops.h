// File operations shared by the store and the recording engine.
//
// Recordings are the product: nothing here ever replaces or removes a file before
// its successor is complete. Copies go to a temporary file beside the target and
// are renamed into place; renames that must not overwrite use RENAME_NOREPLACE.
// Relative paths stored in the call log come from outside (imports, old files) and
// are validated before they are joined to any folder.
#pragma once

#include <QString>

#include <optional>

namespace ls {

// Renames `from` to `to` unless `to` exists (atomic check, same file system).
bool renameNoReplace(const QString &from, const QString &to);

enum class CopyResult {
    Copied,
    SourceMissing, // the source is not a readable regular file
    SameFile,      // source and target are the same file
    TargetExists,  // the target exists and overwriting was not allowed
    Failed,        // reading, writing, syncing or renaming failed
};

// Copies `source` to `target`: the data goes to a temporary file in the target's
// folder, is synced, and is renamed over (or, without `overwrite`, next to) the
// target, so an existing target stays whole until the new copy is complete.
// The target's folder entry is synced too, unless `syncTargetFolder` is false
// because the caller syncs the folder once after many copies (syncFolder).
CopyResult copyFileSafely(const QString &source, const QString &target, bool overwrite,
                          bool syncTargetFolder = true);

// For many copies at once: copies `source` into a temporary file beside `target`
// without syncing it and returns that file's path (empty on failure, or when
// source and target are the same file). Sync the file system once with
// syncFileSystem(), then rename each temporary over its target and sync the
// folders.
QString stageCopy(const QString &source, const QString &target);
// Flushes every file of the file system that holds `path` (syncfs).
bool syncFileSystem(const QString &path);
// Flushes one file's data to disk.
bool syncFile(const QString &path);

// A stored relative path ("20240101\\1_x.wav" or with '/') as '/'-separated parts,
// or nothing when it is absolute, has a drive prefix, a "..", "." or empty part,
// or a NUL character.
std::optional<QString> safeRelativePath(const QString &stored);
inline bool isSafeStoredPath(const QString &stored)
{
    return safeRelativePath(stored).has_value();
}

// folder + "/" + the validated stored path; empty when the stored path is unsafe.
QString joinStoredPath(const QString &folder, const QString &stored);

// The folder part and the file-name part of a stored path (either separator).
QString storedFolderPart(const QString &stored);
QString storedFileNamePart(const QString &stored);

// A text from outside (line name, number, note) made fit for one file-name
// component: separators, control characters and characters that other systems
// refuse become '_'; "." and ".." and an empty result become "_".
QString sanitizeFileName(const QString &text);

// Whether two folders lie on the same file system ("drive"). The nearest existing
// ancestor stands in for a folder that does not exist yet.
bool sameDrive(const QString &a, const QString &b);

// Whether two paths name the same file or folder once resolved (symbolic links,
// "..", trailing separators). Paths that do not exist compare as cleaned texts.
bool samePath(const QString &a, const QString &b);

// Flushes a folder's entry table to disk, so a rename inside it survives a power cut.
bool syncFolder(const QString &folder);

} // namespace ls
