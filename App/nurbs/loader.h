// Loading patches into the viewer: a dropped or named file (OpenSurfaceFile), one ".nrb" file
// onto the patch list (ReadNrbFile), the start-up list "nurbs.ini" (LoadStartupList) and a
// followed file read anew (ReloadPatchFile).
#pragma once

#include <cstdint>

struct NurbsSurface;

// The viewer's answer to EventFileLoad: the name test, the file read onto the list (earlier
// patches are dropped first unless a rebuild is pending), the caption; every failure shown.
// 0 only for a name that is not an NRB file (or no name at all).
int32_t OpenSurfaceFile(const char *path);
// The patch of the file at the head of the list with the current resolutions; 1, or 0 with the
// messages already shown, each refusal with its reason on a line of its own.
int32_t ReadNrbFile(const char *path);
// Opens every file "nurbs.ini" lists (a byte-order mark before the first line is skipped); no
// list is no error. The failures of the first few entries that fail are shown in boxes, those
// of the rest go to standard error alone, counted in one last box.
void LoadStartupList();

// A followed file changed on disk: the patch read from it is read anew into a new record with
// the old one's resolutions, sidedness, number and fit, built and evaluated, and put in its
// place in the list. The new record, or null when the file is now refused or cannot be built:
// the patch then stays as it was, and the refusal goes to standard error (not a box, since an
// editor may have saved it half-way), once for as long as it stays the same. The old record is
// out of the list but not yet released: ReleaseReplacedPatch, once its holders have let go.
NurbsSurface *ReloadPatchFile(NurbsSurface *old);
void ReleaseReplacedPatch(NurbsSurface *old);
