// The win8:// drive of the user's known folders, served through the front end.
#pragma once

// Fills the known-folders operation table and mounts slot 6 as "win8://".
void vfsInitKnownFoldersDriver();
