// Script variables named #SYSTEM_ or $SYSTEM_ that steer the engine.
#pragma once

namespace hv {

// Applies the engine setting named by the variable `name` (with its "#" or "$"); 1 when it was one and was applied.
// Called by the expression evaluator's assignments and by the variables-file loaders for every variable they read.
int ApplySystemVariable(const char* name);

}  // namespace hv
