// nrbsurface: the viewer's surface code that nrbbench measures and compares (the NurbsSurface
// record, the ".nrb" reader, the evaluator), included from here alone so that moving it touches
// this file and the link line in CMakeLists.txt.
#pragma once

#include "App/nurbs/nrbfile.h"
#include "App/nurbs/nurbseval.h"
