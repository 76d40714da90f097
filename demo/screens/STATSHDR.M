  Where the votes stand:
