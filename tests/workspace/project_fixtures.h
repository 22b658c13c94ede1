// Project values for the workspace and solver tests: the program's start values and a rich project.
#pragma once

#include <string>

#include "workspace/project_file.h"

namespace mirvo::test {

// The start values of the program state with its default cell (one element of four atoms, FCC
// positions), sounds on, no saved pattern and an empty folder.
Project StartValuesProject();

// The settings outside the cell, the atoms and the patterns, at the edges of what the project
// file holds: Laue group 11, values of ten and more, GerigKlein -1, colours up to 16777215 and
// sounds off.
void SetRichSettings(Project& p);

// Three elements (2, 1 and 3 atoms, occupancies other than 1), values of ten and more, negative
// and zero values, GerigKlein -1, colours up to 16777215, sounds off, and two saved patterns in
// the order 2, 1: pattern 2 with two lines of three points (one with indices -1 1 -1, one not
// identified), pattern 1 with no lines. Folder is written on the "Path" line.
Project RichProject(const std::string& Folder);

}  // namespace mirvo::test
