	fn a() {}
   x
　 y //
﻿//
   
