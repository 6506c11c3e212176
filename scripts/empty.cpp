// Anchor source for targets assembled from other libraries.
