  @X0BWhere the votes stand:@X07
