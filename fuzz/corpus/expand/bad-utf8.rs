ok
í € surrogate
