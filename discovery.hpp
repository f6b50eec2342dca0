// The discovery document that portroster prints.
#pragma once
