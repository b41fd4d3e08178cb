// Natively only: registers a minimal "VykBase.dll" whose factory answers the
// text converter, a real UTF-8 <-> UTF-16 one, so that Utf8ToWide and
// WideToUtf8 convert in the rule tests. Register before the first conversion
// of the process, since the converter is looked up once.
#pragma once

void InstallFakeTextConverter();

// True when Utf8ToWide and WideToUtf8 really convert in this process.
bool TextConversionAvailable();
