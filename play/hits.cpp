// Hit tests. They arrive with the enemy fire.
#include "play/hits.h"

void UpdateHits() {}
