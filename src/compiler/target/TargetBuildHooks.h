// Puts the C generation's own operations in place of the defaults that the
// code items and the device images call through hooks, and has every project
// load report the names a build would refuse. Start-up calls it; the
// build's block list does too, so a build never runs with the defaults.
#pragma once

void InstallTargetBuildHooks();
