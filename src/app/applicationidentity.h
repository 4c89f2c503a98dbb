#pragma once

// The names the settings store and the keyring are keyed by. main() and the tests set them
// before the application object exists.
void setApplicationIdentity();
