#pragma once
// The one place where the program's pieces are connected to the shell's hooks and to the
// document intake's, before start-up runs. Windows builds only.
void connect_pieces();
