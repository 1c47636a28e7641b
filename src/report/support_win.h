#pragma once
// The support report's share of the system on Windows: the service's transcription, Downloads,
// the system's tar.exe, the mail routes and the warning box. Called once at start-up.
void connect_support_system();
