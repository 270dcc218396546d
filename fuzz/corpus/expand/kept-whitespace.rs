	fn a() {}
		b();
 # not hidden
	#
c();
　d();
  	 
	
