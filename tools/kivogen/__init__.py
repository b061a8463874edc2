"""Generator of KIVO's data files: pictures, font, intro animation, sounds and sound set-up."""
